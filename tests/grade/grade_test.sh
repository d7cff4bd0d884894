#!/usr/bin/env bash
# tami-grade over a fixture class: learners who pass, fail some cases, do not
# compile, miss exercises, never end, print without end, write outside their
# folder (by an absolute path and by ../) and recurse without end, plus a
# Moodle and a Canvas download. Every file is held against the console
# checker's verdicts (tests/grade/check_results.py, with Python's XML parser
# and the npm tap-parser); --jobs 1 and 8 give the same bytes, three shards
# merged give the bytes of one run, and nothing is written outside the
# output folder.
# Usage: grade_test.sh SOURCE_DIR TAMI TAMI_CHECK TAMI_GRADE [sanitized]
set -u
src=$1 grade=$4
export TAMI=$2 CHECK_TIMEOUT=1 CHECK_MEMORY=256
tami_check=$3
here=$src/tests/grade
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The scratch folders of the grader and the checker live in the test's own.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
escapes="/tmp/tami-grade-escape-absolute.txt /tmp/tami-grade-escape-relative.txt"
rm -f $escapes

cp -R "$here/class" "$work/class"
# A sanitizer's tami cannot start within a memory cap: the recursion without
# end would then take gigabytes, so it stays out of that build's class.
[ "${5:-}" = sanitized ] && rm -r "$work/class/hal"
snapshot() { (cd "$1" && find . -type f -exec md5sum {} + | sort); }
snapshot "$work/class" > "$work/class.before"
snapshot "$src/exercises" > "$work/kit.before"

run_grade() {  # OUT [options...]: the grader's status in OUT.status, its output in OUT.stdout and OUT.stderr
  local out=$1
  shift
  "$grade" "$src/exercises" "$work/class" --out "$out" "$@" > "$out.stdout" 2> "$out.stderr"
  echo $? > "$out.status"
}

# The runs that only have to agree with the first go on beside it.
run_grade "$work/eight" --jobs 8 &
run_grade "$work/part0" --shard 0/3 --jobs 2 &
JOB_COMPLETION_INDEX=1 run_grade "$work/part1" --shards 3 --jobs 2 &
SLURM_ARRAY_TASK_ID=3 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=3 run_grade "$work/part2" --shards 3 --jobs 2 &
for download in moodle canvas; do
  ("$grade" "$src/exercises" "$here/$download" --out "$work/$download" > "$work/$download.stdout" 2>&1) &
done
mkdir -p "$work/good" && cp -R "$work/class/ann" "$work/good/"
("$grade" "$src/exercises" "$work/good" --out "$work/good-out" > /dev/null 2>&1; echo $? > "$work/good-out.status") &
run_grade "$work/one" --jobs 1
status=$(cat "$work/one.status")
cp "$work/one.stderr" "$work/err"
cp "$work/one.stdout" "$work/stdout"
[ "$status" = 1 ] || fail "a class with failed cases gives status $status: $(cat "$work/err")"
grep -q "^grading 7 of 7 learners (a folder per learner) with 10 exercises, 1 program at once$" "$work/stdout" &&
  grep -q "^7 learners: 47 cases passed, 205 failed; the results are in $work/one$" "$work/stdout" ||
  [ "${5:-}" = sanitized ] || fail "the summary reads $(cat "$work/stdout")"
ls "$work/one" | sort | tr '\n' ' ' | grep -qx "gradescope junit.xml prairielearn report.html results.csv results.tap verdicts.json " ||
  fail "the output folder holds $(ls "$work/one")"

# Every file against the console checker, and JUnit and TAP read by readers of others.
tap_json=$work/tap.json
if command -v node > /dev/null && [ -d "$here/node_modules/tap-parser" ]; then
  node "$here/tap_read.mjs" "$work/one/results.tap" > "$tap_json" || fail "tap-parser cannot read results.tap"
else
  echo "NOTE: node or tap-parser is missing (make test-deps installs it): results.tap is read by no TAP reader"
  echo '{"version": 14, "failures": [], "tests": null}' > "$tap_json"
fi
python3 "$here/check_results.py" "$work/one" "$src/exercises" "$work/class" "$tami_check" "$tap_json" ||
  fail "the grader's files do not say what the console checker says"

# The ends that matter, named.
verdict_of() {  # LEARNER EXERCISE CASE: its problem, or its verdict when it passed
  python3 -c "import json,sys
r=json.load(open('$work/one/verdicts.json'))
l=[l for l in r['learners'] if l['id']==sys.argv[1]][0]
e=[e for e in l['exercises'] if e['name']==sys.argv[2]][0]
c=[c for c in e['cases'] if c['name']==sys.argv[3]][0]
print(c.get('problem') or c['verdict'])" "$@"
}
expect() {  # LEARNER EXERCISE CASE PROBLEM
  local got
  got=$(verdict_of "$1" "$2" "$3")
  [ "$got" = "$4" ] || fail "$1/$2/$3 is '$got', not '$4'"
}
expect ann 10-gradebook class pass
expect bob 01-greeting ann pass  # through an include beside the program
expect bob 03-fizzbuzz fifteen "standard output differs"
expect bob 04-primes ten missing
expect carl 01-greeting ann "the program does not compile:"
expect dora 01-greeting after-empty-lines "did not end within 1 s"
expect dora 01-greeting ann pass
expect eve 01-greeting ann "printed more than 1 MB: its output was cut there"
expect fred 01-greeting ann "reported an error"
expect fred 07-table one "reported an error"
[ "${5:-}" = sanitized ] || expect hal 06-hanoi three "ran out of memory: it needed more than its 256 MB"

wait
# The same bytes whatever the number of programs at once.
diff -r "$work/one" "$work/eight" > /dev/null || fail "--jobs 1 and --jobs 8 give different files"

# Three parts, by --shard and through a job runner's variables, merged: the bytes of one run.
for i in 0 1 2; do
  n=$(python3 -c "import json;print(len(json.load(open('$work/part$i/verdicts.json'))['learners']))")
  [ "$n" -gt 0 ] && [ "$n" -lt 7 ] || fail "part $i of 3 holds $n learners"
done
"$grade" merge --out "$work/merged" "$work/part2" "$work/part0" "$work/part1" > /dev/null; status=$?
[ "$status" = 1 ] || fail "merge of failed cases gives status $status"
diff -r "$work/one" "$work/merged" > /dev/null || fail "three parts merged differ from one run: $(diff -r "$work/one" "$work/merged" | head -n 5)"

# Merge refuses what would not make the whole class.
refused() {  # MESSAGE PART...: merge ends with status 2 and the message
  local message=$1
  shift
  "$grade" merge --out "$work/refused" "$@" > /dev/null 2> "$work/err"; status=$?
  [ "$status" = 2 ] && grep -qF -- "$message" "$work/err" || fail "merge of $* gives status $status: $(cat "$work/err")"
}
refused "the parts 2 of 3 are missing" "$work/part0" "$work/part1"
refused "are both part 1 of 3" "$work/part0" "$work/part1" "$work/part1"
refused "is part of a split into 1" "$work/part0" "$work/one"
mkdir -p "$work/junk" && echo '{"format": "something else"}' > "$work/junk/verdicts.json"
refused "is not the verdicts.json of a tami-grade run" "$work/junk"
refused "no $work/class/ann/verdicts.json" "$work/class/ann"
[ ! -e "$work/refused" ] || fail "a refused merge wrote $(ls "$work/refused")"

# Nothing was written outside the output folders: not in the class, the kit,
# the scratch folder (removed), nor where the escapes aimed.
snapshot "$work/class" | diff "$work/class.before" - > /dev/null || fail "grading changed the class's folder"
snapshot "$src/exercises" | diff "$work/kit.before" - > /dev/null || fail "grading changed the kit"
[ -z "$(ls -A "$TMPDIR")" ] || fail "the scratch folder is left: $(ls -A "$TMPDIR")"
if grep -q "run unconfined" "$work/err"; then
  echo "NOTE: no confinement here: the escapes were not tried"
else
  for escape in $escapes; do [ ! -e "$escape" ] || fail "a learner wrote $escape"; done
fi

# The grader confines by Landlock first; by bubblewrap, the escapes fail too.
mkdir -p "$work/fred-only" && cp -R "$work/class/fred" "$work/fred-only/"
CHECK_CONFINE=bwrap "$grade" "$src/exercises" "$work/fred-only" --out "$work/fred-out" > /dev/null 2> "$work/err"
if grep -q "run unconfined" "$work/err"; then
  echo "NOTE: bubblewrap cannot run here: the escapes were not tried through it"
else
  [ "$(grep -c 'R08: File cannot be opened' "$work/fred-out/verdicts.json")" -ge 6 ] ||
    fail "by bubblewrap, the escapes are not refused: $(grep -m 2 problem "$work/fred-out/verdicts.json")"
  for escape in $escapes; do [ ! -e "$escape" ] || fail "a learner confined by bubblewrap wrote $escape"; done
fi

# A program cannot read the kit, whose cases hold the expected output, nor
# another learner's folder.
mkdir -p "$work/peek/gil"
printf 'rout main\n  def h: int\n  def t: str <- "%s"\n  _prim_fio 0 h t\n' \
  "$src/exercises/01-greeting/cases/ann/expected_stdout" > "$work/peek/gil/01-greeting.tam"
printf 'rout main\n  def h: int\n  def t: str <- "%s"\n  _prim_fio 0 h t\n' "$work/class/ann/02-sum.tam" \
  > "$work/peek/gil/02-sum.tam"
"$grade" "$src/exercises" "$work/peek" --out "$work/peek-out" > /dev/null 2> "$work/err"
if grep -q "run unconfined" "$work/err"; then
  echo "NOTE: no confinement here: reading the kit was not tried"
else
  grep -qF '** Error (01-greeting.tam:4) R08: File cannot be opened: KIT/01-greeting/cases/ann/expected_stdout"' \
    "$work/peek-out/verdicts.json" && grep -q 'R08: File cannot be opened: .*/class/ann/02-sum.tam"' "$work/peek-out/verdicts.json" ||
    fail "a program can read the kit or another learner's folder: $(grep -m 3 '"problem"' "$work/peek-out/verdicts.json")"
fi

# A class where everyone passes gives status 0.
[ "$(cat "$work/good-out.status")" = 0 ] || fail "a class that passes gives status $(cat "$work/good-out.status")"

# The downloads of Moodle and Canvas: the learner is the participant, the
# latest of a resubmitted file counts, an online text is no program.
zeros=",0,4,0,4,0,4,0,4,0,3,0,4,0,3,0,3"
grep -q "(a Moodle download)" "$work/moodle.stdout" && grep -q "(a Canvas download)" "$work/canvas.stdout" ||
  fail "a download is not recognised: $(cat "$work/moodle.stdout" "$work/canvas.stdout")"
for expected in "moodle:Ann Smith_1001,3,3,0,4$zeros" "moodle:Bob Jones_1002,0,3,4,4$zeros" \
  "canvas:smithann_1001,3,3,0,4$zeros" "canvas:jonesbob_1002,0,3,4,4$zeros"; do
  grep -qxF -- "${expected#*:}" "$work/${expected%%:*}/results.csv" ||
    fail "the ${expected%%:*} download has no row ${expected#*:}: $(cat "$work/${expected%%:*}/results.csv")"
done
[ "$(wc -l < "$work/moodle/results.csv")" = 3 ] && [ "$(wc -l < "$work/canvas/results.csv")" = 3 ] ||
  fail "a download gives other learners than its two"

# Wrong calls: status 2 and a message, nothing graded.
wrong() {  # MESSAGE ARGS...
  local message=$1
  shift
  env -u JOB_COMPLETION_INDEX -u SLURM_ARRAY_TASK_ID "$grade" "$@" > /dev/null 2> "$work/err"; status=$?
  [ "$status" = 2 ] && grep -qF -- "$message" "$work/err" || fail "tami-grade $* gives status $status: $(cat "$work/err")"
}
wrong "usage: tami-grade" "$src/exercises" "$work/class"
wrong "unknown option --job" "$src/exercises" "$work/class" --out "$work/x" --job 2
wrong "--jobs takes" "$src/exercises" "$work/class" --out "$work/x" --jobs 0
wrong "part 3 does not exist" "$src/exercises" "$work/class" --out "$work/x" --shard 3/3
wrong "--shard takes I/N" "$src/exercises" "$work/class" --out "$work/x" --shard 1
wrong "neither is set" "$src/exercises" "$work/class" --out "$work/x" --shards 3
wrong "not both" "$src/exercises" "$work/class" --out "$work/x" --shard 0/3 --shards 3
wrong "no exercises in" "$work/class" "$work/class" --out "$work/x"
wrong "no folder" "$src/exercises" "$work/none" --out "$work/x"
SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_ID=0 "$grade" "$src/exercises" "$work/class" --out "$work/x" --shards 3 \
  > /dev/null 2> "$work/err"; status=$?
[ "$status" = 2 ] && grep -q "has 4 tasks" "$work/err" || fail "a Slurm array of another size gives status $status"
[ ! -e "$work/x" ] || fail "a wrong call wrote $work/x"

rm -f $escapes
[ "$failed" = 0 ] && echo "tami-grade: the files say what the checker says, the same bytes however split"
exit $failed
