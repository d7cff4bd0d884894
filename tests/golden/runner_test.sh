#!/usr/bin/env bash
# The golden runner fails when it should: a table row or a folder whose
# expectation differs, and a row that is not in its table; blessing a row
# rewrites only that row. Every other test relies on these failing.
set -u
tami=$1
runner="$(dirname "$0")/run_case.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
expect() {  # wanted-status description command...
  local want=$1 what=$2
  shift 2
  "$@" > "$work/out" 2>&1
  local got=$?
  if [ "$got" != "$want" ]; then
    echo "FAIL: $what: status $got, expected $want"
    cat "$work/out"
    failed=1
  fi
}

mkdir "$work/table"
cat > "$work/table/cases" <<'EOF'
# a comment line
right | -x     | ** Error P01: Invalid command line argument: -x | ** Fatal Error: Terminating program...
wrong | -y     | ** Error P01: Invalid command line argument: -x | ** Fatal Error: Terminating program...
short | -k     | ** Error P03: Missing command line argument: output filename
empty | ''
EOF
expect 0 "a matching row passes" bash "$runner" "$tami" "$work/table" right
expect 1 "a row with another report fails" bash "$runner" "$tami" "$work/table" wrong
expect 1 "a row missing a report line fails" bash "$runner" "$tami" "$work/table" short
expect 1 "a row expecting no report fails when there is one" bash "$runner" "$tami" "$work/table" empty
expect 1 "a row that is not in the table fails" bash "$runner" "$tami" "$work/table" absent

cp "$work/table/cases" "$work/before"
expect 0 "blessing a row" env TAMI_BLESS=1 bash "$runner" "$tami" "$work/table" wrong
expect 0 "the blessed row passes" bash "$runner" "$tami" "$work/table" wrong
if [ "$(diff "$work/before" "$work/table/cases" | grep -c '^[<>]')" != 2 ] ||
   ! grep -q '^wrong | -y     | \*\* Error P01: Invalid command line argument: -y | ' "$work/table/cases"; then
  echo "FAIL: blessing rewrote more or less than the one row:"
  diff "$work/before" "$work/table/cases"
  failed=1
fi

mkdir "$work/folder"
printf '%s\n' -a > "$work/folder/args"
echo "not the about text" > "$work/folder/expected_stdout"
expect 1 "a folder whose stdout differs fails" bash "$runner" "$tami" "$work/folder"
exit $failed
