#!/usr/bin/env bash
# The teacher's kit: every reference solution passes all the cases of its
# exercise; every starter runs without a report and prints something, yet fails
# a case, with the difference shown (so check can fail); --record reproduces
# the cases from the solution; a wrong call is refused.
# Usage: exercises_test.sh SOURCE_DIR TAMI
set -u
kit=$1/exercises
export TAMI=$2
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for exercise in "$kit"/[0-9]*/; do
  exercise=${exercise%/}
  name=$(basename "$exercise")
  [ -s "$exercise/README.md" ] || fail "$name has no statement"
  cases=$(find "$exercise/cases" -mindepth 1 -maxdepth 1 -type d | wc -l)

  if ! "$kit/check" "$kit/solutions/$name.tam" "$name" > "$work/out"; then
    cat "$work/out"; fail "the solution of $name does not pass"
  fi
  [ "$(tail -n 1 "$work/out")" = "$cases passed, 0 failed" ] ||
    fail "$name: the solution's last line is '$(tail -n 1 "$work/out")'"

  # The starter compiles and runs on the first case's input, and prints.
  first=$(find "$exercise/cases" -mindepth 1 -maxdepth 1 -type d | sort | head -n 1)
  mkdir -p "$work/$name" && { [ ! -d "$first/files" ] || cp -R "$first/files/." "$work/$name/"; }
  input=/dev/null; [ -f "$first/stdin" ] && input=$first/stdin
  (cd "$work/$name" && "$TAMI" "$exercise/starter.tam" < "$input" > starter.out 2> starter.err)
  [ -s "$work/$name/starter.err" ] && fail "$name: the starter reports $(head -n 1 "$work/$name/starter.err")"
  [ -s "$work/$name/starter.out" ] || fail "$name: the starter prints nothing"
  if "$kit/check" "$exercise/starter.tam" "$exercise" > "$work/out"; then
    fail "$name: the starter passes every case"
  fi
  grep -q "^FAIL " "$work/out" && grep -q '^    -' "$work/out" ||
    fail "$name: check shows no failing case with its difference for the starter"
  tail -n 1 "$work/out" | grep -Eq '^[0-9]+ passed, [1-9][0-9]* failed$' ||
    fail "$name: the starter's last line is '$(tail -n 1 "$work/out")'"
done

# --record writes the same expectations back from the reference solution.
cp -R "$kit/10-gradebook" "$work/record"
rm "$work/record/cases/class/expected_stdout"
: > "$work/record/cases/class/expected_files/report.txt"
"$kit/check" --record "$kit/solutions/10-gradebook.tam" "$work/record" > /dev/null
diff -r "$kit/10-gradebook/cases" "$work/record/cases" || fail "--record does not reproduce the gradebook's cases"

# Right console output but a missing or wrong report.txt: the file is named.
summary='  _prim_cout "students: 5, passed: 4" & nl & "average: 71" & nl & "best: 95 Ann" & nl'
printf 'rout main\n%s\n' "$summary" > "$work/no-report.tam"
printf 'rout main\n  def h: int\n  def t: str <- "report.txt"\n  _prim_fio 1 h t\n  t <- "A 95 Ann" & nl\n  _prim_fio 4 h t\n%s\n' \
  "$summary" > "$work/short-report.tam"
for fixture in "no-report:did not write report.txt" "short-report:report.txt differs"; do
  "$kit/check" "$work/${fixture%%:*}.tam" 10-gradebook > "$work/out"
  grep -qx "FAIL class: ${fixture#*:}" "$work/out" || { cat "$work/out"; fail "${fixture%%:*}.tam is not failed with: ${fixture#*:}"; }
done
grep -qx '    -C 74 Ben' "$work/out" || fail "the report's first missing line is not shown"

# A program that never ends is stopped and failed.
printf 'rout main\n  loop 1\n    _prim_cout ""\n' > "$work/endless.tam"
CHECK_TIMEOUT=1 "$kit/check" "$work/endless.tam" 01-greeting > "$work/out"
grep -qx "FAIL ann: did not end within 1 s" "$work/out" || fail "an endless program is not stopped: $(head -n 1 "$work/out")"

# Without TAMI, tami is found on PATH, else in the build folder beside the kit.
# PATH holds only the tools check needs (a tami installed on the machine stays out).
mkdir -p "$work/kit/exercises" "$work/kit/build" "$work/bin" "$work/tools"
for tool in bash basename cat cmp cp diff dirname awk head mkdir mktemp rm sed timeout; do
  ln -s "$(command -v "$tool")" "$work/tools/$tool"
done
cp -R "$kit/check" "$kit/01-greeting" "$work/kit/exercises/"
ln -s "$TAMI" "$work/bin/tami"
found_with() {  # PATH
  env -u TAMI PATH="$1" "$work/kit/exercises/check" "$kit/solutions/01-greeting.tam" 01-greeting > "$work/out" 2>&1
}
found_with "$work/bin:$work/tools" || fail "check does not find tami on PATH: $(tail -n 1 "$work/out")"
ln -s "$TAMI" "$work/kit/build/tami"
found_with "$work/tools" || fail "check does not find tami in the build folder: $(tail -n 1 "$work/out")"
rm "$work/kit/build/tami"
found_with "$work/tools"; status=$?
[ "$status" = 2 ] && grep -q "cannot find tami" "$work/out" || fail "check without any tami gives status $status"

# Wrong calls: exit status 2 and a message, no case run.
"$kit/check" "$kit/solutions/01-greeting.tam" 99-none > "$work/out" 2>&1; status=$?
[ "$status" = 2 ] && grep -q "no exercise 99-none" "$work/out" || fail "an unknown exercise gives status $status"

[ "$failed" = 0 ] && echo "solutions pass, starters fail, check names what differs"
exit $failed
