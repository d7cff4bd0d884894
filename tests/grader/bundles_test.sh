#!/usr/bin/env bash
# Each grading platform's bundle run as the platform runs it: the Gradescope
# zip unpacked into /autograder/source, setup.sh run there, run_autograder
# copied to /autograder and run per submission; the PrairieLearn grader in
# /grade/serverFilesCourse/tami, the question's tests/ in /grade/tests, the
# files handed in in /grade/student. Each script runs by its own shebang in a
# root that bubblewrap makes of the system, read-only, with the platform's
# folder bound from a temporary one and no network. A passing, a failing, a
# non-compiling and a missing submission, and a grader that fails, each give
# a results.json that check_platform.py holds against the platform's fields;
# so does a grading stopped at its time.
# Then the GitHub Classroom workflow's step, run in a checkout of a template
# repository made from the Linux zip. Where bubblewrap cannot run, the test
# says so and runs the scripts with the folders given by AUTOGRADER and GRADE.
# Usage: bundles_test.sh SOURCE_DIR BUILD_DIR [sanitized]
set -u
src=$1 build=$2
here=$src/tests/grader
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work/tmp CHECK_TIMEOUT=5
mkdir -p "$TMPDIR"
# A sanitizer's build links its programs dynamically: the bundles take them all the same.
[ "${3:-}" = sanitized ] && export GRADER_ANY_LINK=1
exercises="01-greeting 03-fizzbuzz"

sh "$src/grader/pack.sh" gradescope "$build" "$work/pack" $exercises > "$work/pack.log" 2>&1 ||
  { cat "$work/pack.log"; fail "the Gradescope zip cannot be packed"; exit 1; }
sh "$src/grader/pack.sh" prairielearn "$build" "$work/pack" 03-fizzbuzz >> "$work/pack.log" 2>&1 ||
  { cat "$work/pack.log"; fail "the PrairieLearn grader cannot be packed"; exit 1; }
zip=$work/pack/gradescope-autograder.zip
listing=$(cmake -E tar tf "$zip")
for member in setup.sh run_autograder grade.sh bin/tami bin/tami-check bin/tami-grade \
  exercises/03-fizzbuzz/cases/fifteen/expected_stdout exercises/01-greeting/README.md; do
  grep -qx "$member" <<< "$listing" || fail "the zip holds no $member"
done
! grep -q solutions <<< "$listing" || fail "the zip holds the solutions"
! grep -q 02-sum <<< "$listing" || fail "the zip holds an exercise not named"
grep -q "^7 cases, a point each" "$work/pack.log" || fail "packing does not say how many points: $(cat "$work/pack.log")"
question=$work/pack/prairielearn/questions/03-fizzbuzz
python3 -c "import json,sys; o=json.load(open(sys.argv[1]))['externalGradingOptions']
assert o['entrypoint'] == '/grade/serverFilesCourse/tami/run_autograder' and o['serverFilesCourse'] == ['tami/']" \
  "$question/info.json" || fail "the question's info.json does not name the grader"
grep -q 'file-name="03-fizzbuzz.tam" source-file-name="starter.tam"' "$question/question.html" &&
  grep -q '^For n = 5 the output is$' "$question/question.html" || fail "question.html: $(cat "$question/question.html")"

# The system read-only, without /tmp, /work or the test's own folders; one
# folder bound writable at the platform's place; no network.
sandbox() {  # HOST_FOLDER PLACE COMMAND...
  local host=$1 place=$2 args=()
  shift 2
  for top in bin sbin lib lib32 lib64 libx32; do
    if [ -L "/$top" ]; then args+=(--symlink "$(readlink "/$top")" "/$top")
    elif [ -d "/$top" ]; then args+=(--ro-bind "/$top" "/$top"); fi
  done
  # The one setting a test gives the scripts.
  [ -z "${GRADER_SECONDS:-}" ] || args+=(--setenv GRADER_SECONDS "$GRADER_SECONDS")
  bwrap --unshare-all --die-with-parent --clearenv --setenv PATH /usr/local/bin:/usr/bin:/bin --setenv HOME /root \
    --ro-bind /usr /usr --ro-bind /etc /etc "${args[@]}" --proc /proc --dev /dev --tmpfs /tmp \
    --bind "$host" "$place" --chdir "$place" "$@"
}

# GRADER_TEST_UNCONFINED=1 takes the way of a machine without bubblewrap.
if [ -z "${GRADER_TEST_UNCONFINED:-}" ] && mkdir -p "$work/probe" && sandbox "$work/probe" /autograder true 2> /dev/null; then
  confined=1
else
  confined=0
  echo "NOTE: bubblewrap cannot run here (no user namespaces?): the scripts run with their folders given by variables"
fi
# The root is what the platforms give: their folder writable, the rest not, and no network but loopback.
[ $confined = 0 ] || sandbox "$work/probe" /autograder sh -c \
  'touch /autograder/w && ! touch /usr/w 2> /dev/null && ! touch /etc/w 2> /dev/null &&
   [ "$(tail -n +3 /proc/net/dev | grep -cv "^ *lo:")" = 0 ]' || fail "the sandbox is not the confined root it should be"

submission() {  # KIND FOLDER: the files a learner of KIND hands in
  mkdir -p "$2"
  case $1 in
    pass | broken) cp "$src/exercises/solutions/01-greeting.tam" "$src/exercises/solutions/03-fizzbuzz.tam" "$2/" ;;
    fail)
      cp "$src/exercises/solutions/01-greeting.tam" "$2/"
      sed 's/"FizzBuzz"/"Fizzbuzz"/' "$src/exercises/solutions/03-fizzbuzz.tam" > "$2/03-fizzbuzz.tam"
      ;;
    compile)
      cp "$src/exercises/solutions/01-greeting.tam" "$2/"
      printf 'x = = 3\n' > "$2/03-fizzbuzz.tam"
      ;;
    missing) ;;
    late) printf 'rout main\n  loop 1\n    _prim_cout ""\n' > "$2/03-fizzbuzz.tam" ;;
  esac
}

gradescope() {  # KIND: the autograder built, then run on a submission of KIND
  local ag=$work/gradescope-$1/autograder
  mkdir -p "$ag/source" "$ag/results"
  (cd "$ag/source" && cmake -E tar xf "$zip")
  if [ $confined = 1 ]; then
    sandbox "$ag" /autograder /autograder/source/setup.sh
  else
    "$ag/source/setup.sh"
  fi > "$ag/setup.log" 2>&1 || { fail "gradescope $1: setup.sh failed: $(cat "$ag/setup.log")"; return; }
  [ "$1" != broken ] || rm "$ag/source/bin/tami-grade"
  submission "$1" "$ag/submission"
  cp "$ag/source/run_autograder" "$ag/run_autograder"
  # A grading that would outlast the platform's limit is stopped at its own.
  local seconds=
  [ "$1" != late ] || seconds=1
  if [ $confined = 1 ]; then
    GRADER_SECONDS=$seconds sandbox "$ag" /autograder /autograder/run_autograder
  else
    GRADER_SECONDS=$seconds AUTOGRADER=$ag "$ag/run_autograder"
  fi > "$ag/run.log" 2>&1
  python3 "$here/check_platform.py" gradescope "$ag/results/results.json" "$1" 7 ||
    fail "gradescope $1: $(cat "$ag/run.log")"
}

prairielearn() {  # KIND: a submission of KIND to the question graded
  local grade=$work/prairielearn-$1/grade
  mkdir -p "$grade/serverFilesCourse" "$grade/data" "$grade/results"
  cp -R "$work/pack/prairielearn/serverFilesCourse/tami" "$grade/serverFilesCourse/"
  cp -R "$question/tests" "$grade/tests"
  echo '{"params": {}, "correct_answers": {}, "submitted_answers": {}, "gradable": true}' > "$grade/data/data.json"
  # A course's files may lose their modes: the grader copes with it.
  chmod -x "$grade"/serverFilesCourse/tami/bin/*
  [ "$1" != broken ] || cp -R "$src/exercises/01-greeting" "$grade/tests/"
  submission "$1" "$grade/student"
  rm -f "$grade/student/01-greeting.tam"
  if [ $confined = 1 ]; then
    sandbox "$grade" /grade /grade/serverFilesCourse/tami/run_autograder
  else
    GRADE=$grade "$grade/serverFilesCourse/tami/run_autograder"
  fi > "$grade/run.log" 2>&1
  python3 "$here/check_platform.py" prairielearn "$grade/results/results.json" "$1" 4 ||
    fail "prairielearn $1: $(cat "$grade/run.log")"
}

for kind in pass fail compile missing broken; do
  gradescope $kind &
  prairielearn $kind &
done
gradescope late &
wait

# Gradescope's score is the cases passed; only a failed case says what differs.
python3 -c "import json,sys
r=json.load(open(sys.argv[1]))
assert r['score'] == 5, r['score']
failed=[t for t in r['tests'] if t['status'] == 'failed']
assert [t['name'] for t in failed] == ['03-fizzbuzz/fifteen', '03-fizzbuzz/thirty'], failed
assert '    -FizzBuzz' in failed[0]['output'] and '    +Fizzbuzz' in failed[0]['output'], failed[0]
" "$work/gradescope-fail/autograder/results/results.json" || fail "gradescope fail: the wrong cases failed"
grep -q '"message": "2 passed, 2 failed"' "$work/prairielearn-fail/grade/results/results.json" ||
  fail "prairielearn fail: $(cat "$work/prairielearn-fail/grade/results/results.json")"

# GitHub Classroom: the workflow's step in a template repository made from the Linux zip.
sh "$src/grader/pack.sh" linux "$build" "$work/pack" > /dev/null 2>&1 || fail "the Linux zip cannot be packed"
step=$work/classroom-step.sh
(cd "$work/pack" && cmake -E tar xf tami-linux.zip grader/github-classroom.yml)
cmp -s "$work/pack/grader/github-classroom.yml" "$src/grader/github-classroom.yml" || fail "the Linux zip holds no workflow"
awk '/^        run: \|$/ { on = 1; next } on && /^          / { print substr($0, 11); next } on { exit }' \
  "$src/grader/github-classroom.yml" > "$step"
classroom() {  # KIND STATUS: the step run in a checkout holding a submission of KIND ends with STATUS
  local repo=$work/classroom-$1
  mkdir -p "$repo/.tami"
  (cd "$repo" && cmake -E tar xf "$work/pack/tami-linux.zip" bin exercises/03-fizzbuzz && mv bin exercises .tami/)
  submission "$1" "$repo/sub"
  cp "$repo/sub/03-fizzbuzz.tam" "$repo/" && rm -r "$repo/sub"
  (cd "$repo" && GITHUB_STEP_SUMMARY=$repo.summary sh -e "$step" > "$repo.tap" 2> "$repo.err")
  local status=$?
  [ "$status" = "$2" ] || fail "classroom $1: the step ends with $status: $(cat "$repo.err")"
  grep -qx "TAP version 14" "$repo.tap" && grep -q "^    1\.\.4$" "$repo.tap" ||
    fail "classroom $1: the step prints $(cat "$repo.tap")"
  grep -qx "TAP version 14" "$repo.summary" || fail "classroom $1: no TAP in the run's summary"
}
classroom pass 0
classroom fail 1
grep -q "^    not ok 1 - 03-fizzbuzz/fifteen$" "$work/classroom-fail.tap" || fail "classroom fail: $(cat "$work/classroom-fail.tap")"
cmp -s <(sed -n '/^```yaml \.github\/workflows\/classroom.yml$/,/^```$/p' "$src/doc/teaching.md" | sed '1d;$d') \
  "$src/grader/github-classroom.yml" || fail "doc/teaching.md shows another workflow than grader/github-classroom.yml"

[ "$failed" = 0 ] && echo "the platforms' bundles: every results.json holds the platform's fields and says what it should"
exit $failed
