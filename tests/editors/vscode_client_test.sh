#!/usr/bin/env bash
# The VS Code extension's language client under node (vscode_client_test.js).
# vscode_client_test.sh SOURCE_DIR TAMILS [TAMI_DAP]; skipped (77) without node or without
# the extension's packages (`npm ci` in editors/vscode, done by install-packages.sh).
set -u
root=$1
command -v node >/dev/null || { echo "SKIPPED: node is not installed"; exit 77; }
[ -d "$root/editors/vscode/node_modules/vscode-languageclient" ] ||
  { echo "SKIPPED: run npm ci in editors/vscode (tests/editors/install-packages.sh does)"; exit 77; }
timeout 120 node "$root/tests/editors/vscode_client_test.js" "$root/editors/vscode" "$2" ${3:+"$3"}
