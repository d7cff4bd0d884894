#!/usr/bin/env bash
# The language server of the Windows zip under wine: the scripted session of
# the native tests, spoken to tamils.exe from the dist folder.
# test-lsp.sh BUILD; the wine prefix is windows/test.sh's unless WINEPREFIX is set.
set -u
build=$(cd "$1" && pwd)
export WINEPREFIX=${WINEPREFIX:-$build/wine-prefix} WINEDEBUG=${WINEDEBUG:--all}
root=$(cd "$(dirname "$0")/.." && pwd)
server="$build/dist/tami/tamils.exe"
[ -f "$server" ] || { echo "lsp: $server is missing from the zip"; exit 1; }
python3 "$root/tests/lsp/session_test.py" wine "$server" || { echo "lsp: the session under wine failed"; exit 1; }
echo "lsp: the session under wine passed"
