#!/usr/bin/env bash
# tami-grade over a class of LEARNERS (300) learners, each with all ten
# exercises of the kit (the reference solutions for most, the starters for
# every tenth learner, so that failed cases with their differences are
# written too), on CORES (4) processors: the wall time of the whole grading and
# the cost of one case, beside a bare tami run of the same cases (each case's
# program run directly, no checker, no confinement, no caps).
# Usage: bench/grade.sh [TAMI_GRADE [TAMI]]; LEARNERS=, CORES=, CHECK_CONFINE= as wanted.
# Not a test: the figures go in bench/README.md and the issue's note.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
grade=${1:-$root/build/tami-grade}
export TAMI=${2:-$root/build/tami}
learners=${LEARNERS:-300}
cores=${CORES:-4}
kit=$root/exercises
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }

for ((l = 0; l < learners; l++)); do
  dir=$work/class/learner$(printf '%03d' "$l")
  mkdir -p "$dir"
  for exercise in "$kit"/[0-9]*/; do
    name=$(basename "$exercise")
    if ((l % 10 == 9)); then cp "$exercise/starter.tam" "$dir/$name.tam"; else cp "$kit/solutions/$name.tam" "$dir/"; fi
  done
done
pin=""
command -v taskset > /dev/null && pin="taskset -c 0-$((cores - 1))"

start=$(now)
status=0
$pin "$grade" "$kit" "$work/class" --out "$work/out" --jobs "$cores" > "$work/summary" 2> "$work/err" || status=$?
wall=$(echo "$(now) - $start" | bc -l)
[ "$status" -le 1 ] || { cat "$work/err"; exit 1; }
cases=$(python3 -c "import json; r=json.load(open('$work/out/verdicts.json')); print(sum(len(e['cases']) for l in r['learners'] for e in l['exercises']))")

# The bare runs: every case of every exercise, its program run directly in a
# folder holding the case's files (made beforehand), 20 rounds.
bare_cases=0
runs=()
for exercise in "$kit"/[0-9]*/; do
  name=$(basename "$exercise")
  for case in "$exercise"/cases/*/; do
    dir=$work/bare/$name-$(basename "$case")
    mkdir -p "$dir"
    [ -d "$case/files" ] && cp -R "$case/files/." "$dir/"
    input=/dev/null
    [ -f "$case/stdin" ] && input=$case/stdin
    runs+=("$dir|$kit/solutions/$name.tam|$input")
  done
done
start=$(now)
for ((r = 0; r < 20; r++)); do
  for run in "${runs[@]}"; do
    IFS='|' read -r dir program input <<< "$run"
    (cd "$dir" && exec $pin "$TAMI" "$program" < "$input" > /dev/null 2>&1) || true
    bare_cases=$((bare_cases + 1))
  done
done
bare=$(echo "$(now) - $start" | bc -l)

echo "tami-grade: $learners learners, $cases cases (and one compile per learner and exercise) on $cores cores"
head -n 1 "$work/err" | sed 's/^/  /'
printf '  wall time %.1f s; %.2f ms of wall time per case, %.2f ms of a core per case\n' \
  "$wall" "$(echo "$wall * 1000 / $cases" | bc -l)" "$(echo "$wall * 1000 * $cores / $cases" | bc -l)"
printf 'bare tami, one case after another: %.2f ms per case (%d runs)\n' \
  "$(echo "$bare * 1000 / $bare_cases" | bc -l)" "$bare_cases"
