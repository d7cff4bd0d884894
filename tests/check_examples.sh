#!/usr/bin/env bash
# Every example program has a golden case holding an identical copy of it,
# so an example cannot rot without a failing test.
set -u
root=$1
failed=0
for example in "$root"/examples/*.tam; do
  name=$(basename "$example" .tam)
  case_dir="$root/tests/golden/interp/example-$name"
  if [ ! -d "$case_dir" ]; then
    echo "no golden case for examples/$name.tam (expected $case_dir)"
    failed=1
  elif ! cmp -s "$example" "$case_dir/$name.tam"; then
    echo "examples/$name.tam differs from its copy in $case_dir"
    failed=1
  fi
done
# Library files the examples include are copied into the cases that use them.
for case_dir in "$root"/tests/golden/interp/example-*/; do
  while IFS= read -r copy; do
    rel=${copy#"$case_dir"}
    original="$root/examples/$rel"
    if [ -f "$original" ] && ! cmp -s "$original" "$copy"; then
      echo "examples/$rel differs from its copy in $case_dir"
      failed=1
    fi
  done < <(find "$case_dir" -name '*.tam' -type f)
done
exit $failed
