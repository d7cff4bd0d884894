#!/bin/sh
# Installs tap-parser (package-lock.json) into tests/grade/node_modules, once
# per lock change: the TAP reader the grader's test reads results.tap with.
# Without npm or the registry the test says so and reads the TAP with no reader.
cd "$(dirname "$0")" || exit 1
[ node_modules/.package-lock.json -nt package-lock.json ] && exit 0
if ! command -v npm >/dev/null; then
  echo "tests/grade: npm is not installed: results.tap will be read by no TAP reader"
  exit 0
fi
npm ci --no-audit --no-fund --loglevel=error ||
  echo "tests/grade: npm ci failed: results.tap will be read by no TAP reader"
exit 0
