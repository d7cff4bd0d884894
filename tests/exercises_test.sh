#!/usr/bin/env bash
# The teacher's kit: every reference solution passes all the cases of its
# exercise; every starter runs without a report and prints something, yet fails
# a case, with the difference and the case's input shown (so check can fail);
# --record reproduces the cases from the solution; a wrong call is refused.
# Then what the checker shows at each way a case can go wrong, and that a
# confined program can write only in its case folder.
# Usage: exercises_test.sh SOURCE_DIR TAMI TAMI_CHECK
set -u
kit=$1/exercises
export TAMI=$2 TAMI_CHECK=$3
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
  grep -q '^    input:' "$work/out" && grep -q "^    replay: .*$(basename "$TAMI") .*starter.tam" "$work/out" ||
    fail "$name: a failed case shows no input or no command that replays it"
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

# Without TAMI, tami is found on PATH, else beside the checker, which the
# command finds in the build folder beside the kit. PATH holds only the tools
# check needs (a tami or bwrap installed on the machine stays out), so with
# bubblewrap as the only confinement allowed the cases run unconfined, and the
# checker says so once.
mkdir -p "$work/kit/exercises" "$work/kit/build" "$work/bin" "$work/tools"
for tool in bash basename cat cmp cp diff dirname awk head mkdir mktemp rm sed timeout; do
  ln -s "$(command -v "$tool")" "$work/tools/$tool"
done
cp -R "$kit/check" "$kit/01-greeting" "$work/kit/exercises/"
cp "$TAMI_CHECK" "$work/kit/build/tami-check"
ln -s "$TAMI" "$work/bin/tami"
found_with() {  # PATH
  env -u TAMI -u TAMI_CHECK CHECK_CONFINE=bwrap PATH="$1" "$work/kit/exercises/check" "$kit/solutions/01-greeting.tam" 01-greeting > "$work/out" 2>&1
}
found_with "$work/bin:$work/tools" || fail "check does not find tami on PATH: $(tail -n 1 "$work/out")"
[ "$(grep -c '^note: the cases run unconfined: bubblewrap (bwrap) is not installed' "$work/out")" = 1 ] ||
  fail "without bwrap the checker does not say once that the cases run unconfined: $(head -n 1 "$work/out")"
ln -s "$TAMI" "$work/kit/build/tami"
found_with "$work/tools" || fail "check does not find tami in the build folder: $(tail -n 1 "$work/out")"
rm "$work/kit/build/tami"
found_with "$work/tools"; status=$?
[ "$status" = 2 ] && grep -q "cannot find tami" "$work/out" || fail "check without any tami gives status $status"

# Wrong calls: exit status 2 and a message, no case run.
"$kit/check" "$kit/solutions/01-greeting.tam" 99-none > "$work/out" 2>&1; status=$?
[ "$status" = 2 ] && grep -q "no exercise 99-none" "$work/out" || fail "an unknown exercise gives status $status"

# A small exercise of one case for the ways a case goes wrong.
exercise=$work/one
mkdir -p "$exercise/cases/only"
printf 'ok\n' > "$exercise/cases/only/expected_stdout"
printf 'Ann\n' > "$exercise/cases/only/stdin"
# The programs have a folder of their own: a confined program may read the
# folder of its source, where its includes are.
mkdir -p "$work/programs"
program() {  # NAME, then the lines of its main routine
  local name=$1
  shift
  printf 'rout main\n' > "$work/programs/$name.tam"
  printf '  %s\n' "$@" >> "$work/programs/$name.tam"
}
check_one() {  # NAME [ENV=VALUE...]: the checker's output on it in $work/out
  local name=$1
  shift
  env "$@" "$kit/check" "$work/programs/$name.tam" "$exercise" > "$work/out" 2>&1
}
expect_line() {  # LINE WHY: the output holds exactly that line
  grep -qxF -- "$1" "$work/out" || { cat "$work/out"; fail "$2"; }
}

# Trailing blanks and a missing line end are marked in the difference.
program blanks '_prim_cout "ok " & nl' '_prim_cout "more	"'
check_one blanks
expect_line "    -ok" "the expected line is not shown"
expect_line "    +ok·" "a trailing blank is not marked"
expect_line "    +more→ [no line end]" "a trailing TAB and a missing line end are not marked"
expect_line "    | Ann" "the case's input is not shown"

# A program that does not compile gets its reports once, whatever the number of cases.
mkdir -p "$exercise/cases/second" && cp "$exercise/cases/only/expected_stdout" "$exercise/cases/second/"
program broken '_prim_cout 1 +'
check_one broken
[ "$(grep -c 'F09: Invalid expression' "$work/out")" = 1 ] || { cat "$work/out"; fail "the reports of a program that does not compile are not shown once"; }
expect_line "FAIL the program does not compile:" "a program that does not compile is not named so"
expect_line "0 passed, 2 failed" "a program that does not compile does not fail every case"
rm -r "$exercise/cases/second"

# A time-out shows what was printed before the stop: here more than stdio
# keeps back, so some of it reaches the file whatever tami does on SIGTERM.
program endless 'def i: int <- 0' 'loop i < 3000' '  _prim_cout "line " & str i & nl' '  i <- i + 1' 'loop 1' '  _prim_cout ""'
check_one endless CHECK_TIMEOUT=0.5
expect_line "FAIL only: did not end within 0.5 s" "an endless program is not stopped at its time limit"
expect_line "    what it printed before it was stopped:" "a time-out does not show what was printed"
grep -Eq '^    \| line [0-9]+$' "$work/out" || { cat "$work/out"; fail "a time-out does not show the lines printed"; }

# A prompt printed before an endless loop: where tami delivers its output when
# stopped by SIGTERM, the checker shows it.
program prompt '_prim_cout "Your name? "' 'loop 1' '  _prim_cout ""'
(cd "$work" && timeout -s TERM 0.5 "$TAMI" programs/prompt.tam > prompt.out 2> /dev/null < /dev/null)
if [ "$(cat "$work/prompt.out")" = "Your name? " ]; then
  check_one prompt CHECK_TIMEOUT=0.5
  expect_line "    | Your name?· [no line end]" "the prompt a stopped tami delivered is not shown"
else
  echo "NOTE: this tami does not deliver its output when stopped: the checker's showing of a prompt was not tried"
fi

# What a program delivers when asked to stop (as tami does on SIGTERM) is
# waited for and shown, even when it comes a moment later.
cat > "$work/polite.sh" <<'SCRIPT'
#!/bin/sh
case $1 in -a) echo about; exit 0 ;; -k) exit 0 ;; esac
trap 'sleep 0.2; echo "delivered when stopped"; exit 143' TERM
printf 'Your name? '
while :; do sleep 0.05; done
SCRIPT
chmod +x "$work/polite.sh"
program polite '_prim_cout "ok" & nl'
check_one polite CHECK_TIMEOUT=0.5 TAMI="$work/polite.sh"
expect_line "    | Your name? delivered when stopped" "what a stopped program delivers is not shown"

# A program that ignores SIGTERM is killed after the grace period; nothing of it is left.
cat > "$work/stubborn.sh" <<'SCRIPT'
#!/bin/sh
case $1 in -a) echo about; exit 0 ;; -k) exit 0 ;; esac
trap '' TERM
echo partial
while :; do :; done
SCRIPT
chmod +x "$work/stubborn.sh"
program stubborn '_prim_cout "ok" & nl'
started=$(date +%s)
check_one stubborn CHECK_TIMEOUT=0.5 TAMI="$work/stubborn.sh"
expect_line "FAIL only: did not end within 0.5 s" "a program ignoring SIGTERM is not stopped"
expect_line "    | partial" "a program ignoring SIGTERM: what it printed is not shown"
[ $(($(date +%s) - started)) -lt 8 ] || fail "a program ignoring SIGTERM holds the checker for $(($(date +%s) - started)) s"
sleep 0.2
left=$(pgrep -f "$work/stubborn.sh")
[ -z "$left" ] || { kill -KILL $left; fail "a program ignoring SIGTERM is left running"; }

# A recursion without end runs out of the memory cap, and the case says so
# (where tami cannot start under a cap, as a sanitizer build cannot, the
# checker says that instead, and the recursion is left untried).
printf 'rout down: int (n: int)\n  return down(n + 1) + 1\n\n' > "$work/programs/deep.tam"
printf 'rout main\n  _prim_cout str down(0) & nl\n' >> "$work/programs/deep.tam"
check_one deep CHECK_MEMORY=64
if grep -q '^note: the cases run without a memory cap' "$work/out"; then
  echo "NOTE: $(grep '^note: the cases run without a memory cap' "$work/out")"
else
  expect_line "FAIL only: ran out of memory: it needed more than its 64 MB" "a recursion without end is not stopped at the memory cap"
fi

# Output past 1 MB is cut, and the cut is said.
program flood 'loop 1' '  _prim_cout "ok" & nl'
check_one flood
expect_line "FAIL only: printed more than 1 MB: its output was cut there" "an endless output is not cut"
# So is every file it writes (RLIMIT_FSIZE on Linux, through the confinement or not).
program big-file 'def h: int' 'def t: str <- "big.txt"' '_prim_fio 1 h t' 't <- "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy" & nl' 'loop 1' '  _prim_fio 4 h t'
check_one big-file
expect_line "FAIL only: wrote a file of more than 1 MB: it was stopped there" "an endless file is not stopped at its cap"

# Confinement, by each of its two ways: a program can neither write nor read
# outside its case folder and the exercise. Where a way cannot be had here the
# checker says so, and its escape attempts are skipped with a note.
outside=$work/outside
mkdir -p "$outside"
echo secret > "$outside/secret.txt"
program write-up 'def h: int' 'def t: str <- "../outside.txt"' '_prim_fio 1 h t' '_prim_fio 4 h t' '_prim_cout "ok" & nl'
program write-abs 'def h: int' "def t: str <- \"$outside/written.txt\"" '_prim_fio 1 h t' '_prim_fio 4 h t' '_prim_cout "ok" & nl'
program read-abs 'def h: int' "def t: str <- \"$outside/secret.txt\"" '_prim_fio 0 h t' '_prim_cout "ok" & nl'
program write-here 'def h: int' 'def t: str <- "mine.txt"' '_prim_fio 1 h t' '_prim_fio 4 h t' '_prim_cout "ok" & nl'
for way in bwrap landlock; do
  check_one write-here CHECK_CONFINE=$way
  if grep -q '^note: the cases run unconfined' "$work/out"; then
    echo "NOTE: confinement by $way was not tried: $(grep '^note:' "$work/out")"
    continue
  fi
  expect_line "1 passed, 0 failed" "a program confined by $way cannot write in its own case folder"
  for escape in write-up write-abs read-abs; do
    check_one "$escape" CHECK_CONFINE=$way
    grep -q '^FAIL only: reported an error' "$work/out" && grep -q 'R08: File cannot be opened' "$work/out" ||
      { cat "$work/out"; fail "$escape.tam is not stopped by the confinement by $way"; }
  done
  [ -z "$(ls "$outside" | grep -v '^secret.txt$')" ] || fail "a program confined by $way wrote outside: $(ls "$outside")"
done

# Where user namespaces are turned off (a container's usual default),
# bubblewrap cannot run: Landlock confines instead, and with bubblewrap alone
# the cases run all the same, and the checker says once that they are unconfined.
if bwrap --unshare-user --disable-userns --dev-bind / / true 2>/dev/null; then
  no_userns() { bwrap --unshare-user --disable-userns --dev-bind / / env "$@" "$kit/check" "$work/programs/write-abs.tam" "$exercise" > "$work/out" 2>&1; }
  no_userns CHECK_CONFINE=bwrap
  [ "$(grep -c '^note: the cases run unconfined: bubblewrap cannot run here' "$work/out")" = 1 ] &&
    grep -qx '1 passed, 0 failed' "$work/out" || { cat "$work/out"; fail "without user namespaces the checker does not run unconfined with a note"; }
  rm -f "$outside/written.txt"
  no_userns CHECK_CONFINE=
  if ! grep -q '^note: the cases run unconfined' "$work/out"; then
    grep -q 'R08: File cannot be opened' "$work/out" && [ ! -e "$outside/written.txt" ] ||
      { cat "$work/out"; fail "without user namespaces Landlock does not confine"; }
  fi
else
  echo "NOTE: this bwrap cannot turn user namespaces off: the fallback was not tried"
fi

[ "$failed" = 0 ] && echo "solutions pass, starters fail, check names what differs, stops, cuts and confines"
exit $failed
