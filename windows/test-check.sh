#!/usr/bin/env bash
# The exercise checker as a teacher on Windows uses it: tami.exe and
# tami-check.exe in one folder on Path with the kit beside them (as the zip
# holds them, without the reference solutions), and a student's program in a
# folder of its own, checked from cmd. Run by windows/test.sh under wine.
# Usage: test-check.sh BUILD_DIR (WINEPREFIX set by the caller)
set -u
build=$(cd "$1" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "check under wine: $*"; status=1; }

mkdir -p "$work/tami" "$work/student"
cp "$build/tami.exe" "$build/tami-check.exe" "$work/tami/"
cp -R "$root/exercises" "$work/tami/"
rm -rf "$work/tami/exercises/solutions"
cp "$root/exercises/solutions/02-sum.tam" "$work/student/mysum.tam"
cp "$root/exercises/02-sum/starter.tam" "$work/student/starter.tam"
printf 'rout main\n  _prim_cout 1 +\n' > "$work/student/broken.tam"
printf 'rout main\n  _prim_cout "Your name? "\n  loop 1\n    _prim_cout ""\n' > "$work/student/endless.tam"
# An exercise of one case, so that one time-out is waited for.
mkdir -p "$work/tami/exercises/00-one/cases/only"
printf 'ok\n' > "$work/tami/exercises/00-one/cases/only/expected_stdout"

# cmd finds tami-check on Path, as after the README's steps; the output is the
# console's, with CR LF line ends.
check() {  # PROGRAM EXERCISE [ENV=VALUE...]
  local program=$1 exercise=$2
  shift 2
  (cd "$work/student" && env WINEPATH="$(winepath -w "$work/tami")" "$@" wine cmd /c tami-check "$program" "$exercise") \
    < /dev/null 2> "$work/err" | tr -d '\r' > "$work/out"
}
has() {  # LINE WHY
  grep -qxF -- "$1" "$work/out" || { sed 's/^/    /' "$work/out"; fail "$2"; }
}

check mysum.tam 02-sum
has "4 passed, 0 failed" "the reference solution of 02-sum does not pass"
[ "$(grep -c '^note: the cases run unconfined: Windows has no confinement' "$work/out")" = 1 ] ||
  fail "the checker does not say once that Windows runs the cases unconfined"
check starter.tam 02-sum
has "FAIL three: standard output differs" "the starter does not fail with a difference"
has "    -numbers: 3, sum: 15" "the expected line is not shown"
has "    | 4" "the case's input is not shown"
check broken.tam 02-sum
[ "$(grep -c 'F09: Invalid expression' "$work/out")" = 1 ] || fail "the reports of a program that does not compile are not shown once"
check endless.tam 00-one CHECK_TIMEOUT=1
has "FAIL only: did not end within 1 s" "an endless program is not stopped"
has "0 passed, 1 failed" "an endless program does not fail its case"
left=$(pgrep -f "$work/tami/tami.exe")
[ -z "$left" ] || { kill -KILL $left; fail "a stopped program is left running"; }

# tami-grade.exe beside them grades a class of a folder per learner, two
# programs at once, into the same files as on Linux.
if [ -f "$build/tami-grade.exe" ]; then
  cp "$build/tami-grade.exe" "$work/tami/"
  mkdir -p "$work/class/ann" "$work/class/bob"
  cp "$work/student/mysum.tam" "$work/class/ann/02-sum.tam"
  cp "$work/student/starter.tam" "$work/class/bob/02-sum.tam"
  (cd "$work" && env WINEPATH="$(winepath -w "$work/tami")" wine cmd /c tami-grade tami\\exercises class --out results --jobs 2) \
    < /dev/null > "$work/out" 2> "$work/err"
  grep -q "^ann,0,1,0,3,4,4," "$work/results/results.csv" && grep -q "^bob,0,1,0,3,[0-3],4," "$work/results/results.csv" ||
    { cat "$work/out" "$work/err" "$work/results/results.csv"; fail "tami-grade.exe does not grade the class"; }
  for file in junit.xml results.tap verdicts.json gradescope/ann.json prairielearn/bob/02-sum.json; do
    [ -s "$work/results/$file" ] || fail "tami-grade.exe wrote no $file"
  done
  grep -q "<h1>Class overview</h1>" "$work/results/report.html" || fail "tami-grade.exe wrote no report.html"
  # Similar programs: the starter bob handed in is the kit's, and matches no one.
  (cd "$work" && env WINEPATH="$(winepath -w "$work/tami")" wine cmd /c tami-grade similar class --kit tami\\exercises --out similar) \
    < /dev/null > "$work/out" 2> "$work/err"
  [ "$(cat "$work/similar/similar.csv" 2> /dev/null)" = "exercise,learner a,learner b,score" ] &&
    grep -q "not a proof" "$work/similar/similar.html" ||
    { cat "$work/out" "$work/err"; fail "tami-grade.exe similar does not leave the starter out"; }
fi
exit $status
