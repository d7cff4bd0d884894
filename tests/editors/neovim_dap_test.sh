#!/usr/bin/env bash
# The nvim-dap configuration of editors/neovim and a debugging session with
# the adapter it names, from a headless Neovim (neovim_dap_test.lua).
# neovim_dap_test.sh SOURCE_DIR TAMI_DAP; skipped (77) without Neovim 0.7 or later.
set -u
root=$1
. "$root/tests/editors/neovim.sh"
cp "$root/tests/dap/fact.tam" "$work/fact.tam"
export TAMI_NVIM_PROGRAM=$work/fact.tam
neovim_run neovim-dap neovim_dap_test.lua --cmd "let g:tamrel_debugger = '$2'" --cmd "let g:tamrel_server = '/nonexistent/tamils'"
