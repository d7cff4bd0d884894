#!/usr/bin/env bash
# tamils --check at a console: a library prints a hint and no error and exits
# 0; a program with an error prints it and exits 1; a sound one prints nothing.
# check_test.sh SOURCE_DIR TAMILS
set -u
root=$1
tamils=$2
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expect() {  # name status pattern file: the status, and a line matching pattern (or none for "")
  local name=$1 status=$2 pattern=$3 file=$4 out got
  out=$(cd "$(dirname "$file")" && "$tamils" --check "$(basename "$file")")
  got=$?
  if [ "$got" != "$status" ]; then echo "FAIL $name: exit $got, expected $status"; failed=1; fi
  if [ -z "$pattern" ] && [ -n "$out" ]; then echo "FAIL $name: printed"; echo "$out"; failed=1; fi
  if [ -n "$pattern" ] && ! grep -qE "$pattern" <<<"$out"; then echo "FAIL $name: no $pattern in"; echo "$out"; failed=1; fi
  if [ "$status" = 0 ] && grep -q ': error ' <<<"$out"; then echo "FAIL $name: an error printed"; failed=1; fi
}
expect library 0 '^console\.tam:1:1: hint library: ' "$root/examples/lib/console.tam"
expect sound 0 '' "$root/examples/hello.tam"
printf 'rout main\n  _prim_cout "\xc3\xa9" & totl\n' > "$work/error.tam"
# The column counts bytes: the quote, two bytes of the letter, the quote, " & ".
expect error 1 '^error\.tam:2:21: error F02: Undeclared identifier: totl$' "$work/error.tam"
printf 'def x: int\n' > "$work/nothing.tam"
expect no-routine 1 '^nothing\.tam:2:1: error F24: ' "$work/nothing.tam"
[ "$failed" = 0 ] && echo "tamils --check: ok"
exit "$failed"
