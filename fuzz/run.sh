#!/usr/bin/env bash
# Runs one fuzz target for a given time: run.sh BUILD TARGET SECONDS [WORKERS].
# Seeds the corpus from the tests, then runs libFuzzer with the dictionary; the
# grown corpus stays in BUILD/fuzz-corpus/TARGET for the next run. WORKERS > 0
# runs that many fuzzing processes (-fork). Exits non-zero when the fuzzer
# reported a crash, hang, sanitizer report or out-of-memory; the input that
# caused it is kept in BUILD/fuzz-artifacts/TARGET/. TAMI_FUZZ_TIER=interp in
# the environment fuzzes with the native tier off (see harness.cpp).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
target=$2
seconds=$3
workers=${4:-0}
bin=$build/fuzz/fuzz_$target
[ -x "$bin" ] || { echo "run.sh: $bin is not built" >&2; exit 2; }

corpus=$build/fuzz-corpus/$target
seeds=$build/fuzz-seeds/$target
artifacts=$build/fuzz-artifacts/$target
mkdir -p "$corpus" "$artifacts"
rm -rf "$seeds"
sh "$root/fuzz/make_corpus.sh" "$seeds" "$target"
# The harness and -fork keep their scratch folders here; removed afterwards.
scratch=$(mktemp -d "$build/fuzz-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

opts=(
  -max_total_time="$seconds"
  -dict="$root/fuzz/tami.dict"
  -max_len=8192
  -timeout=10
  -rss_limit_mb=2048
  -close_fd_mask=2
  -artifact_prefix="$artifacts/"
  -print_final_stats=1
)
[ "$workers" -gt 0 ] && opts+=(-fork="$workers")
echo "fuzzing $target for ${seconds}s (workers: $workers), corpus $corpus"
status=0
TMPDIR=$scratch "$bin" "${opts[@]}" "$corpus" "$seeds" || status=$?
if [ "$status" != 0 ]; then
  echo "fuzz $target: the fuzzer stopped with status $status; findings in $artifacts:" >&2
  ls -lt "$artifacts" | head -20 >&2
fi
exit "$status"
