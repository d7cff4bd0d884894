#!/usr/bin/env bash
# Runs the benchmark harness bench/run.py (see bench/README.md); `make bench`
# builds the two Release tamis and installs the peers first.
# Usage: bench/run.sh [path/to/tami] [runs]; TAMI, RUNS and KERNELS in the
# environment do the same, the arguments win; TAMI_INTERP names the
# interpreter build.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] && export TAMI="$1"
[ $# -ge 2 ] && export RUNS="$2"
if ! command -v python3 >/dev/null 2>&1; then
  echo "bench: the harness needs python3 (sh .ci/install-deps bench)" >&2
  exit 1
fi
exec python3 "$here/run.py"
