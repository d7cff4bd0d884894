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
bash "$root/windows/test-lsp.sh" "$build" || status=1
# A line typed at a console arrives without its CR (the console input stays in
# text mode): the guessing example gives up on a typed q. script(1) gives wine a
# terminal, which it shows the program as a console; escape sequences and the
# spaces it draws as cursor moves are taken out of what it shows.
plain() { sed 's/\x1b\[1C/ /g; s/\x1b\[[?0-9;]*[a-zA-Z]//g' | tr -d '\r'; }
console_check() {
  coproc console { cd "$build/dist/tami/examples" && timeout 30 script -qec "wine ../tami.exe guess" /dev/null; }
  exec 3<&"${console[0]}" 4>&"${console[1]}"
  # The answer goes in once the prompt shows: earlier, the terminal would take it.
  while IFS= read -r -d ')' -t 20 shown <&3; do
    [[ $(plain <<<"$shown") == *"q to quit" ]] && break
  done
  printf 'q\r' >&4
  local ok=0
  timeout 10 cat <&3 | plain | grep -q "Giving up after 0 tries" || ok=1
  exec 3<&- 4>&-
  # A try that failed leaves the game waiting: end it, and wine with it,
  # before the next one.
  if [ "$ok" != 0 ]; then
    wineserver -k
    [ -z "${console_PID:-}" ] || wait "$console_PID" 2>/dev/null
  fi
  return $ok
}
if ! script -qec true /dev/null >/dev/null 2>&1; then
  echo "console: not checked, this machine gives no terminal to script(1)"
else
  # Up to three tries: under load wine can still be setting up its console when
  # the prompt shows, and then takes the typed line before the program reads.
  # A CR left on the line fails every try, so the tries hide no fault.
  tries=0
  until console_check; do
    tries=$((tries + 1))
    if [ "$tries" -ge 3 ]; then
      echo "console: a typed q did not end the guessing example (3 tries)"
      status=1
      break
    fi
  done
fi
# The background server would otherwise keep a pipe of this pass open.
wineserver -k
exit $status
