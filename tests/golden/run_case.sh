#!/usr/bin/env bash
# Runs one golden case: copies the case folder into a fresh temporary folder,
# runs tami there with the arguments in `args` (one per line) and `stdin` as
# standard input, then compares status, stdout, stderr and expected_files/
# byte for byte. TAMI_BLESS=1 rewrites the expectations from the output.
# TAMI_WRAP (for example "valgrind -q --error-exitcode=99") runs tami under a tool.
#
# A table case is a folder holding `cases` instead of `args`, for cases that
# differ only in their arguments and a short report on stderr. One case a line:
#   name | arguments | first stderr line | second stderr line ...
# The arguments are shell words (quote an empty argument or one with blanks);
# the row's stderr is exactly those lines. Lines that are blank or start with
# # are ignored; " | " cannot stand inside a field. The third argument names
# the row; everything else in the folder (files, stdin, expected_stdout,
# expected_status, expected_files, not_on, memory_limit_kb, absent_files,
# stdout_device)
# applies to every row.
set -u
tami=$1
case_dir=$2
row=${3:-}
work=$(mktemp -d)
expect=$(mktemp -d)
trap 'rm -rf "$work" "$expect"' EXIT

cp -R "$case_dir"/. "$work"/
rm -rf "$work"/expected_files "$work"/expected_stdout "$work"/expected_stderr "$work"/expected_status "$work"/cases
input=/dev/null
[ -f "$case_dir/stdin" ] && input="$case_dir/stdin"

# Where the expected streams and status are read from: the folder itself, or
# files made from the table row.
expected_dir=$case_dir
if [ -z "$row" ]; then
  mapfile -t args < "$case_dir/args"
else
  line=$(grep -m1 -E "^${row} +\| " "$case_dir/cases")
  if [ -z "$line" ]; then echo "no row named $row in $case_dir/cases"; exit 1; fi
  fields=()
  rest=$line
  while [[ $rest == *" | "* ]]; do fields+=("${rest%% | *}"); rest=${rest#* | }; done
  fields+=("$rest")
  eval "args=(${fields[1]})"
  for shared in expected_stdout expected_status; do
    [ -f "$case_dir/$shared" ] && cp "$case_dir/$shared" "$expect/$shared"
  done
  : > "$expect/expected_stderr"
  for report in "${fields[@]:2}"; do printf '%s\n' "$report" >> "$expect/expected_stderr"; done
  expected_dir=$expect
fi

# A case that needs what another build of tami cannot have (a Linux device, a
# Linux file-system behaviour) holds a file `not_on` with one line per such
# build, `BUILD: reason`; the pass of that build (TAMI_BUILD=web, windows, ...)
# skips it and says why.
if [ -n "${TAMI_BUILD:-}" ] && [ -f "$case_dir/not_on" ]; then
  reason=$(grep -m1 "^${TAMI_BUILD}:" "$case_dir/not_on")
  if [ -n "$reason" ]; then
    echo "skipped on ${TAMI_BUILD}: ${reason#*: }"
    exit 77
  fi
fi

# A case with `memory_limit_kb` runs under that address-space limit; the
# sanitizer and valgrind builds need far more address space, so they skip it.
# A build that caps its own memory (TAMI_OWN_MEMORY_CAP=1: the WebAssembly
# module) runs the case as it is.
memory_limit=
if [ -f "$case_dir/memory_limit_kb" ] && [ -z "${TAMI_OWN_MEMORY_CAP:-}" ]; then
  if [ -n "${TAMI_NO_MEMORY_LIMIT:-}" ] || [ -n "${TAMI_WRAP:-}" ]; then
    echo "skipped: needs a memory limit, which this build cannot run under"
    exit 77
  fi
  memory_limit=$(cat "$case_dir/memory_limit_kb")
fi

# A case with `stdout_device` writes its standard output to that device (such
# as /dev/full) instead of a file; its expected stdout is then empty.
output="$work/.stdout"
if [ -f "$case_dir/stdout_device" ]; then
  output=$(cat "$case_dir/stdout_device")
  : > "$work/.stdout"
fi

limit=${TAMI_TIMEOUT:-60}
(cd "$work" && { [ -z "$memory_limit" ] || ulimit -v "$memory_limit"; } &&
  timeout "$limit" ${TAMI_WRAP:-} "$tami" "${args[@]}" < "$input" > "$output" 2> "$work/.stderr")
status=$?

if [ "${TAMI_BLESS:-0}" = 1 ] && [ -n "$row" ]; then
  # A row holds only its stderr; the rest is the table's, shared by every row.
  shared_status=0
  [ -f "$case_dir/expected_status" ] && shared_status=$(cat "$case_dir/expected_status")
  shared_stdout=/dev/null
  [ -f "$case_dir/expected_stdout" ] && shared_stdout="$case_dir/expected_stdout"
  if [ "$status" != "$shared_status" ] || ! cmp -s "$shared_stdout" "$work/.stdout" || grep -q ' | ' "$work/.stderr"; then
    echo "cannot bless $row: its output does not fit a table row; make it a folder"
    exit 1
  fi
  name_field=${fields[0]}
  blessed="$name_field | ${fields[1]}"
  while IFS= read -r report || [ -n "$report" ]; do blessed+=" | $report"; done < "$work/.stderr"
  ROW=$row LINE=$blessed awk '
    { name = $0; sub(/ +\| .*/, "", name) }
    !done && name == ENVIRON["ROW"] { print ENVIRON["LINE"]; done = 1; next }
    { print }
  ' "$case_dir/cases" > "$expect/cases" && cp "$expect/cases" "$case_dir/cases"
  echo "blessed $case_dir: $row"
  exit 0
fi

if [ "${TAMI_BLESS:-0}" = 1 ]; then
  cp "$work/.stdout" "$case_dir/expected_stdout"
  cp "$work/.stderr" "$case_dir/expected_stderr"
  if [ "$status" != 0 ]; then echo "$status" > "$case_dir/expected_status"; else rm -f "$case_dir/expected_status"; fi
  if [ -d "$case_dir/expected_files" ]; then
    for f in "$case_dir"/expected_files/*; do
      [ -e "$f" ] || continue
      name=$(basename "$f")
      if [ -e "$work/$name" ]; then cp "$work/$name" "$f"; else rm -f "$f"; fi
    done
  fi
  echo "blessed $case_dir"
  exit 0
fi

failed=0
expected_status=0
[ -f "$expected_dir/expected_status" ] && expected_status=$(cat "$expected_dir/expected_status")
if [ "$status" != "$expected_status" ]; then
  echo "exit status: expected $expected_status, got $status"
  failed=1
fi

compare() {  # expected-file actual-file label
  if ! cmp -s "$1" "$2"; then
    echo "--- $3 differs (expected vs actual):"
    diff -a "$1" "$2" | head -40
    failed=1
  fi
}
for stream in stdout stderr; do
  expected="$expected_dir/expected_$stream"
  [ -f "$expected" ] || expected=/dev/null
  compare "$expected" "$work/.$stream" "$stream"
done
if [ -d "$case_dir/expected_files" ]; then
  for f in "$case_dir"/expected_files/*; do
    [ -e "$f" ] || continue
    name=$(basename "$f")
    if [ ! -e "$work/$name" ]; then
      echo "--- file $name was not written"
      failed=1
    else
      compare "$f" "$work/$name" "file $name"
    fi
  done
fi
# A file listed in `absent_files` must not exist after the run.
if [ -f "$case_dir/absent_files" ]; then
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if [ -e "$work/$name" ]; then echo "--- file $name should not exist"; failed=1; fi
  done < "$case_dir/absent_files"
fi
exit $failed
