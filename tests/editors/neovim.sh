# What the Neovim tests share, sourced by each after it has set root (the
# source folder): the test is skipped (77) without Neovim 0.7 or later, and
# $work is a scratch folder, removed at the exit, where the result goes.
command -v nvim >/dev/null || { echo "SKIPPED: nvim is not installed"; exit 77; }
nvim --headless --clean -c 'if !has("nvim-0.7") | cquit | endif' -c 'qall!' || { echo "SKIPPED: Neovim older than 0.7"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TAMI_NVIM_RESULT=$work/result

# neovim_run NAME SCRIPT [NVIM_ARGUMENT...]: a headless Neovim with a home of
# its own in $work and the editors' runtime files runs tests/editors/SCRIPT,
# which writes "ok" to $TAMI_NVIM_RESULT when every check held; the test ends
# with that, or with what the script wrote and Neovim's log.
neovim_run() {
  local name=$1 script=$2
  shift 2
  HOME=$work XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work XDG_STATE_HOME=$work timeout 60 \
    nvim --headless --clean \
    --cmd "set runtimepath^=$root/editors/vim,$root/editors/neovim" \
    "$@" \
    --cmd 'filetype plugin on' \
    -c "luafile $root/tests/editors/$script" > "$work/log" 2>&1
  if [ "$(cat "$work/result" 2>/dev/null)" = ok ]; then
    echo "$name: ok"
    exit 0
  fi
  echo "$name: FAILED"
  cat "$work/result" "$work/log" 2>/dev/null
  exit 1
}
