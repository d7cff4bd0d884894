#!/usr/bin/env bash
# Neovim's built-in client with the ftplugin of editors/neovim against the
# real server: diagnostics and a hover of a program with a trap, and a
# warning on a line below a fatal report.
# neovim_test.sh SOURCE_DIR TAMILS; skipped (77) without Neovim 0.7 or later.
set -u
root=$1
tamils=$2
. "$root/tests/editors/neovim.sh"
printf 'rout main\n  def total: int <- 5\n  cond total > 3 and total < 10\n  _prim_cout totl\n' > "$work/trap.tam"
printf 'rout main\n  _prim_cout 1\n' > "$work/second.tam"
# A fatal report on line 2, then a trap on line 4 that still gets its warning.
printf 'rout main\n  + 1\n  def x: int <- 5\n  cond x > 3 and x < 10\n    _prim_cout x\n' > "$work/fatal.tam"
export TAMI_NVIM_PROGRAM=$work/trap.tam TAMI_NVIM_SECOND=$work/second.tam TAMI_NVIM_FATAL=$work/fatal.tam
neovim_run neovim neovim_test.lua --cmd "let g:tamrel_server = '$tamils'"
