#!/usr/bin/env bash
# Runs grammar_test.js under node with the packages that `npm ci` put in
# tests/editors/node_modules. Usage: grammar_test.sh SOURCE_DIR VSCODE_EXTENSION_DIR TAMI
set -u
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed, so the TextMate grammar cannot be run (make test installs it)"
  exit 77
fi
NODE_PATH="$here/node_modules" exec node "$here/grammar_test.js" "$1" "$2" "$3"
