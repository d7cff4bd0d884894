#!/usr/bin/env bash
# The CI smoke of the fuzz targets, about two minutes in all. A machine where the
# fuzz toolchain (clang++ with libFuzzer) cannot be set up skips the smoke with
# a note instead of failing; a finding of the fuzzer fails.
set -u
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD:-build-fuzz}

if ! sh fuzz/have-libfuzzer.sh; then
  sh .ci/install-deps fuzz || true
fi
if ! sh fuzz/have-libfuzzer.sh; then
  echo "fuzz smoke: SKIPPED: clang++ with libFuzzer (Debian: clang, libclang-rt-14-dev) is not available"
  exit 0
fi
# The language server's target needs its JSON library.
sh .ci/install-deps lsp >/dev/null || true
# With the toolchain present, a fuzz build that fails is a fault of ours.
if ! cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTAMI_FUZZ=ON >/dev/null ||
   ! cmake --build "$build" -j "${JOBS:-2}" --target fuzz_pipeline fuzz_includes fuzz_diag fuzz_lsp fuzz_dap; then
  echo "fuzz smoke: FAILED: the fuzz build did not build (see the messages above)"
  exit 1
fi
# The targets that run their inputs do so with the native tier on, then with
# it off (TAMI_FUZZ_TIER=interp, see harness.cpp), each for half the target's
# time (a second at least: libFuzzer reads 0 as no limit); both halves grow
# the same corpus.
both_tiers() {  # target seconds
  local off=$(($2 / 2)) on
  on=$(($2 - off))
  [ "$off" -gt 0 ] || off=1
  [ "$on" -gt 0 ] || on=1
  bash fuzz/run.sh "$build" "$1" "$on" 0 || return 1
  echo "fuzz $1: once more with the native tier off"
  TAMI_FUZZ_TIER=interp bash fuzz/run.sh "$build" "$1" "$off" 0
}
both_tiers pipeline "${FUZZ_SMOKE_PIPELINE:-40}" || exit 1
both_tiers includes "${FUZZ_SMOKE_INCLUDES:-20}" || exit 1
bash fuzz/run.sh "$build" diag "${FUZZ_SMOKE_DIAG:-30}" 0 || exit 1
bash fuzz/run.sh "$build" lsp "${FUZZ_SMOKE_LSP:-30}" 0 || exit 1
bash fuzz/run.sh "$build" dap "${FUZZ_SMOKE_DAP:-20}" 0 || exit 1
echo "fuzz smoke: passed"
