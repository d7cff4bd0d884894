#!/usr/bin/env bash
# Neovim's built-in client with the ftplugin of editors/neovim against the
# real server: diagnostics and a hover of a program with a trap, and a
# warning on a line below a fatal report.
# neovim_test.sh SOURCE_DIR TAMILS; skipped (77) without Neovim 0.7 or later.
set -u
root=$1
tamils=$2
command -v nvim >/dev/null || { echo "SKIPPED: nvim is not installed"; exit 77; }
nvim --headless --clean -c 'if !has("nvim-0.7") | cquit | endif' -c 'qall!' || { echo "SKIPPED: Neovim older than 0.7"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'rout main\n  def total: int <- 5\n  cond total > 3 and total < 10\n  _prim_cout totl\n' > "$work/trap.tam"
printf 'rout main\n  _prim_cout 1\n' > "$work/second.tam"
# A fatal report on line 2, then a trap on line 4 that still gets its warning.
printf 'rout main\n  + 1\n  def x: int <- 5\n  cond x > 3 and x < 10\n    _prim_cout x\n' > "$work/fatal.tam"
export TAMI_NVIM_PROGRAM=$work/trap.tam TAMI_NVIM_SECOND=$work/second.tam TAMI_NVIM_FATAL=$work/fatal.tam
export TAMI_NVIM_RESULT=$work/result
HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work timeout 60 \
  nvim --headless --clean \
  --cmd "set runtimepath^=$root/editors/vim,$root/editors/neovim" \
  --cmd "let g:tamrel_server = '$tamils'" \
  --cmd 'filetype plugin on' \
  -c "luafile $root/tests/editors/neovim_test.lua" > "$work/log" 2>&1
if [ "$(cat "$work/result" 2>/dev/null)" = ok ]; then
  echo "neovim: ok"
  exit 0
fi
echo "neovim: FAILED"
cat "$work/result" "$work/log" 2>/dev/null
exit 1
