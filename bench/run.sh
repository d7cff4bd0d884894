#!/usr/bin/env bash
# Times tami on the benchmark programs of this folder: the median wall-clock
# time of several runs per program, and the same for the python3 program of
# the same name when python3 exists (a comparison only; nothing needs it).
# Usage: bench/run.sh [path/to/tami] [runs]   (default build/tami, 5 runs)
set -u
here="$(cd "$(dirname "$0")" && pwd)"
tami="${1:-$here/../build/tami}"
runs="${2:-5}"
if [ ! -x "$tami" ]; then
  echo "no tami executable at $tami (build a Release tree first)" >&2
  exit 1
fi
tami="$(cd "$(dirname "$tami")" && pwd)/$(basename "$tami")"
python=""
command -v python3 >/dev/null 2>&1 && python="python3"

# The median of the elapsed seconds of $runs runs of the given command.
median() {
  local times=() k
  for ((k = 0; k < runs; k++)); do
    /usr/bin/time -f "%e" -o "$timing" "$@" >/dev/null 2>/dev/null
    times+=("$(tail -n 1 "$timing")")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

timing="$(mktemp)"
trap 'rm -f "$timing"' EXIT
cd "$here" || exit 1
printf '%-10s %10s %10s\n' program tami python3
for prog in *.tam; do
  name="${prog%.tam}"
  t=$(median "$tami" "$prog")
  p="-"
  if [ -n "$python" ] && [ -f "$name.py" ]; then
    if ! head -n 1 "$name.py" | grep -q '^# no output check' &&
       [ "$("$tami" "$prog")" != "$("$python" "$name.py")" ]; then
      echo "$name: tami and python3 disagree on the output" >&2
    fi
    p=$(median "$python" "$name.py")
  fi
  printf '%-10s %10s %10s\n' "$name" "$t" "$p"
done
