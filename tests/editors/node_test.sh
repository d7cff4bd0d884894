#!/usr/bin/env bash
# Runs one of the node tests of this folder (grammar_test.js, programs_test.js)
# under node; they load the packages that `npm ci` put in tests/editors/node_modules.
# Usage: node_test.sh TEST.js ARGUMENTS...
set -u
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v node >/dev/null; then
  echo "SKIP: node is not installed, so $1 cannot run (make test installs it)"
  exit 77
fi
test=$1
shift
exec node "$here/$test" "$@"
