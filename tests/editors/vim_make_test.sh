#!/usr/bin/env bash
# Runs Vim headless with editors/vim on the runtime path and the tami under
# test first on PATH, in a copy of reports/ (vim_make_test.vim): the
# ftplugin's options, `:compiler tami` and `:make`.
# Usage: vim_make_test.sh SOURCE_DIR TAMI
set -u
src=$(cd "$1" && pwd)
tami=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
if ! command -v vim >/dev/null; then
  echo "SKIP: vim is not installed (make test installs it)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" && ln -s "$tami" "$work/bin/tami"
cp -R "$src/tests/editors/reports" "$work/reports"
cd "$work/reports" &&
  PATH="$work/bin:$PATH" TAMI_VIM_RESULT=$work/result timeout 60 vim -Nu NONE -i NONE -es \
    --cmd "set rtp^=$src/editors/vim" --cmd 'filetype plugin on' \
    -S "$src/tests/editors/vim_make_test.vim" prog.tam < /dev/null > /dev/null
status=$?
cat "$work/result" 2>/dev/null
if [ "$status" != 0 ] || [ ! -s "$work/result" ]; then
  echo "FAIL: vim ended with status $status"
  exit 1
fi
