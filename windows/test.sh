#!/usr/bin/env bash
# Every test of the Windows build through wine: the cross-built unit tests and
# every golden case, compared byte for byte by the same runner as the native
# pass (TAMI_WRAP=wine, TAMI_BUILD=windows for the cases marked in not_on).
# The wine prefix lives in the build folder; `make clean` removes it.
set -u
build=$(cd "$1" && pwd)
jobs=${2:-2}
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
# A new prefix writes notes about itself on the first runs: make it, and run
# tami.exe once, before any output is compared.
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wine "$build/tami.exe" >/dev/null 2>&1 </dev/null
status=0
# What runs tami.exe: the unit tests, the golden cases and the documents' examples.
(cd "$build" && TAMI_WRAP=wine TAMI_BUILD=windows ctest --output-on-failure -j "$jobs" -R '^(golden|doc)/|^unit_tests$') ||
  status=$?
echo "Skipped here, and why:"
awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^skipped/{print "  " name ": " $0}' "$build/Testing/Temporary/LastTest.log"
# The folder a teacher copies works on its own: its tami.exe runs its example.
root=$(cd "$(dirname "$0")/.." && pwd)
if ! (cd "$build/dist/tami/examples" && wine ../tami.exe hello </dev/null) |
  cmp -s - "$root/tests/golden/interp/example-hello/expected_stdout"; then
  echo "dist/tami: examples/hello does not run as expected"
  status=1
fi
# The background server would otherwise keep a pipe of this pass open.
wineserver -k
exit $status
