#!/usr/bin/env bash
# Runs one golden case: copies the case folder into a fresh temporary folder,
# runs tami there with the arguments in `args` (one per line) and `stdin` as
# standard input, then compares status, stdout, stderr and expected_files/
# byte for byte. TAMI_BLESS=1 rewrites the expectations from the output.
# TAMI_WRAP (for example "valgrind -q --error-exitcode=99") runs tami under a tool.
set -u
tami=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp -R "$case_dir"/. "$work"/
rm -rf "$work"/expected_files "$work"/expected_stdout "$work"/expected_stderr "$work"/expected_status
mapfile -t args < "$case_dir/args"
input=/dev/null
[ -f "$case_dir/stdin" ] && input="$case_dir/stdin"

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

limit=${TAMI_TIMEOUT:-60}
(cd "$work" && { [ -z "$memory_limit" ] || ulimit -v "$memory_limit"; } &&
  timeout "$limit" ${TAMI_WRAP:-} "$tami" "${args[@]}" < "$input" > "$work/.stdout" 2> "$work/.stderr")
status=$?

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
[ -f "$case_dir/expected_status" ] && expected_status=$(cat "$case_dir/expected_status")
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
  expected="$case_dir/expected_$stream"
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
