#!/usr/bin/env bash
# tami-grade similar over a fixture class (tests/grade/similar): ann's
# solution; bob's, the same with every name and a literal changed, comments
# and blank lines added and two routines swapped; carl's and dora's, written
# independently; eve's, the kit's starter alone. The copy must score above
# every independent pair, the starter alone must match nothing (through the
# kit, and through --template), and the files must be the same bytes run
# after run; a wrong call gives status 2 and writes nothing.
# Usage: similar_test.sh SOURCE_DIR TAMI_GRADE
set -u
src=$1 grade=$2
here=$src/tests/grade/similar
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$grade" similar "$here/class" --out "$work/kit" --kit "$here/kit" > "$work/stdout" 2> "$work/stderr" ||
  fail "similar with the kit gives status $?: $(cat "$work/stderr")"
csv=$work/kit/similar.csv
[ "$(head -n 1 "$csv")" = "exercise,learner a,learner b,score" ] || fail "the header reads $(head -n 1 "$csv")"
python3 - "$csv" << 'PY' || failed=1
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline="")))[1:]
def fail(why):
    print("FAIL:", why, rows)
    sys.exit(1)
scores = [float(r[-1]) for r in rows]
if any(not 0 <= s <= 1 for s in scores) or scores != sorted(scores, reverse=True):
    fail("the scores are not from 0 to 1, highest first")
copy = [float(r[3]) for r in rows if r[:3] == ["01-stats", "ann", "bob"]]
if not copy:
    fail("the renamed copy is not listed")
others = [float(r[3]) for r in rows if r[1:3] != ["ann", "bob"]]
if not others or max(others) >= copy[0]:
    fail("an independent pair scores as high as the renamed copy")
if any("eve" in r[1:3] for r in rows):
    fail("the starter alone matches a program")
PY
html=$work/kit/similar.html
grep -q "A score is a lead for a conversation, not a proof." "$html" || fail "the page does not say what a score is"
grep -q '<h3 id="p-01-stats.ann.bob">ann and bob: score 1.000</h3>' "$html" || fail "the copy is not shown side by side"
grep -Eq '<script|<link|src=|url\(' "$html" && fail "the page fetches something"

# The starter given as a template leaves it out as the kit does.
"$grade" similar "$here/class" --out "$work/template" --template "$here/kit/01-stats/starter.tam" > /dev/null ||
  fail "similar with a template gives status $?"
grep -q eve "$work/template/similar.csv" && fail "the starter given as a template matches: $(cat "$work/template/similar.csv")"
# Without either, the starter alone is a program like any other.
"$grade" similar "$here/class" --out "$work/bare" > /dev/null || fail "similar alone gives status $?"
grep -q eve "$work/bare/similar.csv" || fail "without the kit the starter is left out all the same"

# The same bytes, run after run.
"$grade" similar "$here/class" --kit "$here/kit" --out "$work/again" > /dev/null
diff -r "$work/kit" "$work/again" > /dev/null || fail "two runs give different files"

wrong() {  # MESSAGE ARGS...
  local message=$1
  shift
  "$grade" similar "$@" > /dev/null 2> "$work/err"; status=$?
  [ "$status" = 2 ] && grep -qF -- "$message" "$work/err" || fail "similar $* gives status $status: $(cat "$work/err")"
}
wrong "usage: tami-grade similar" "$here/class"
wrong "usage: tami-grade similar" --out "$work/x"
wrong "unknown option --kits" "$here/class" --out "$work/x" --kits "$here/kit"
wrong "--kit is given twice" "$here/class" --out "$work/x" --kit "$here/kit" --kit "$here/kit"
wrong "--template needs a value" "$here/class" --out "$work/x" --template
wrong "no folder" "$work/none" --out "$work/x"
wrong "no exercises in" "$here/class" --out "$work/x" --kit "$here/class"
wrong "cannot read the template" "$here/class" --out "$work/x" --template "$here/kit"
[ ! -e "$work/x" ] || fail "a wrong call wrote $work/x"

[ "$failed" = 0 ] && echo "tami-grade similar: the renamed copy stands above the independent pairs; the starter matches nothing"
exit $failed
