#!/usr/bin/env bash
# Every golden case's program through the diagnostics: the reports must be the
# console's, with the same codes, texts and order, byte for byte as tami
# writes them when it compiles the case's program. A case whose compile counts no error must get no report.
# golden_reports.sh TAMI CONSOLE_FORM GOLDEN_DIR
set -u
tami=$1
form=$2
golden=$(cd "$3" && pwd)
failed=0
checked=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for args_file in "$golden"/*/*/args; do
  case_dir=$(dirname "$args_file")
  mapfile -t args < "$args_file"
  # The program: the last argument that is not an option or -k's output.
  src="" fast=() previous=""
  for a in "${args[@]}"; do
    if [ "$a" = "-f" ]; then fast=(-f)
    elif [[ $a != -* && $previous != "-k" ]]; then src=$a
    fi
    previous=$a
  done
  [ -n "$src" ] || continue
  rm -rf "$work/case" && mkdir "$work/case" && cp -R "$case_dir"/. "$work/case"/
  input=/dev/null
  [ -f "$case_dir/stdin" ] && input="$case_dir/stdin"
  # Compiled, not run: -k writes the code beside the case instead.
  (cd "$work/case" && timeout 60 "$tami" "${fast[@]}" -k "$work/out.kel" "$src" < "$input" > /dev/null 2> "$work/console")
  # The command line's own reports come before any compile.
  grep -qE '^\*\* Error P0[13]' "$work/console" && continue
  rm -rf "$work/case" && mkdir "$work/case" && cp -R "$case_dir"/. "$work/case"/
  (cd "$work/case" && timeout 60 "$form" "${fast[@]}" "$src" > "$work/diag" 2>&1)
  checked=$((checked + 1))
  if [ -s "$work/diag" ]; then
    if ! cmp -s "$work/console" "$work/diag"; then
      echo "FAIL ${case_dir#$golden/}: the diagnostics differ from the console"
      diff "$work/console" "$work/diag" | head -20
      failed=1
    fi
  elif grep -qE '^\*\* Error (\([^)]*\) )?(F|FX|I|P0[45])[0-9]' "$work/console"; then
    echo "FAIL ${case_dir#$golden/}: the console reports a compile error the diagnostics missed"
    head -5 "$work/console"
    failed=1
  fi
done
echo "$checked cases checked"
[ "$checked" -gt 100 ] || { echo "FAIL: too few cases found under $golden"; failed=1; }
exit $failed
