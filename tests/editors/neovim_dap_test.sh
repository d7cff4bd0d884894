#!/usr/bin/env bash
# The nvim-dap configuration of editors/neovim and a debugging session with
# the adapter it names, from a headless Neovim (neovim_dap_test.lua).
# neovim_dap_test.sh SOURCE_DIR TAMI_DAP; skipped (77) without Neovim 0.7 or later.
set -u
root=$1
command -v nvim >/dev/null || { echo "SKIPPED: nvim is not installed"; exit 77; }
nvim --headless --clean -c 'if !has("nvim-0.7") | cquit | endif' -c 'qall!' || { echo "SKIPPED: Neovim older than 0.7"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/dap/fact.tam" "$work/fact.tam"
export TAMI_NVIM_PROGRAM=$work/fact.tam TAMI_NVIM_RESULT=$work/result
HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work timeout 60 \
  nvim --headless --clean \
  --cmd "set runtimepath^=$root/editors/vim,$root/editors/neovim" \
  --cmd "let g:tamrel_debugger = '$2'" \
  --cmd "let g:tamrel_server = '/nonexistent/tamils'" \
  --cmd 'filetype plugin on' \
  -c "luafile $root/tests/editors/neovim_dap_test.lua" > "$work/log" 2>&1
if [ "$(cat "$work/result" 2>/dev/null)" = ok ]; then
  echo "neovim-dap: ok"
  exit 0
fi
echo "neovim-dap: FAILED"
cat "$work/result" "$work/log" 2>/dev/null
exit 1
