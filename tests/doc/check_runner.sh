#!/usr/bin/env bash
# The example runner must fail on each fault of fixtures/faults.md, naming it,
# and pass the one sound example there (under F11), so the document tests can
# be trusted to fail when a document drifts from tami.
set -u
tami=$1
here=$(dirname "$0")
out=$(python3 "$here/run_examples.py" "$tami" "$here/fixtures/faults.md" --reports "$here/fixtures/messages.h")
status=$?
failed=0
[ "$status" != 0 ] || { echo "the runner passed a document full of faults"; failed=1; }
while IFS= read -r expected; do
  grep -qF -- "$expected" <<<"$out" || { echo "missing from the runner's report: $expected"; failed=1; }
done <<'LIST'
faults.md:7 (Output that differs)
standard output differs
faults.md:18 (A report the example does not show)
the example shows no report, but the run wrote
faults.md:28 (A file the run does not leave)
the run left no file missing.txt
the example stands under F14 but reports no F14
unknown block kind 'outptu'
entry F14 does not quote its text 'F14: Cannot assign a new value to a constant'
no entry '## F13'
5 examples, 4 failed
LIST
grep -q "FAIL .*(F11)" <<<"$out" && { echo "the runner failed the sound example"; failed=1; }
[ "$failed" = 0 ] || { echo "--- the runner printed:"; echo "$out"; }
exit $failed
