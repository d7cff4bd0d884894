#!/usr/bin/env bash
# Runs Vim headless with editors/vim on the runtime path over sample.tam and
# checks the syntax groups at chosen positions (vim_syntax_test.vim).
# Usage: vim_test.sh SOURCE_DIR
set -u
src=$(cd "$1" && pwd)
if ! command -v vim >/dev/null; then
  echo "SKIP: vim is not installed (make test installs it)"
  exit 77
fi
result=$(mktemp)
trap 'rm -f "$result"' EXIT
cd "$src/tests/editors" &&
  TAMI_VIM_RESULT=$result timeout 60 vim -Nu NONE -i NONE -es --cmd "set rtp^=$src/editors/vim" \
    --cmd 'filetype on' --cmd 'syntax on' -S vim_syntax_test.vim sample.tam < /dev/null
status=$?
cat "$result"
if [ "$status" != 0 ] || [ ! -s "$result" ]; then
  echo "FAIL: vim ended with status $status"
  exit 1
fi
