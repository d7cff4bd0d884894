#!/bin/sh
# Installs the npm packages of package-lock.json (the TextMate tokeniser that
# the grammar test runs) into tests/editors/node_modules, once per lock change.
# Without npm or the registry, the grammar test says so and is skipped.
cd "$(dirname "$0")" || exit 1
# The VS Code extension's language client, which the extension carries.
if command -v npm >/dev/null && ! [ ../../editors/vscode/node_modules/.package-lock.json -nt ../../editors/vscode/package-lock.json ]; then
  (cd ../../editors/vscode && npm ci --no-audit --no-fund --loglevel=error) ||
    echo "editors/vscode: npm ci failed: the VS Code client test will be skipped"
fi
[ node_modules/.package-lock.json -nt package-lock.json ] && exit 0
if ! command -v npm >/dev/null; then
  echo "tests/editors: npm is not installed: the TextMate grammar test will be skipped"
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error ||
  echo "tests/editors: npm ci failed: the TextMate grammar test will be skipped"
exit 0
