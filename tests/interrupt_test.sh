#!/usr/bin/env bash
# A run stopped by SIGINT, SIGTERM or SIGHUP delivers what it printed and
# wrote before, into a file or a pipe, then ends by that same signal (the
# status a shell sees is 128 + the signal's number). What arrives is exactly a
# prefix of what an unstopped run prints.
set -u
tami=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A prompt without a line end, a line in a file, then a loop that prints nothing.
cat > quiet.tam <<'TAM'
rout main
  def out: int
  def name: str <- "log.txt"
  def line: str <- "started" & nl
  _prim_fio 1 out name
  _prim_fio 4 out line
  _prim_cout "Type a number: "
  loop 1
    line <- line
TAM
# Prints numbered lines without end.
cat > counting.tam <<'TAM'
rout main
  def i: int <- 0
  loop 1
    _prim_cout str i & nl
    i <- i + 1
TAM
# Waits for a line that never comes.
cat > waiting.tam <<'TAM'
rout main
  def n: int
  _prim_cout "Number? "
  _prim_cin n
TAM

# run NAME SIGNAL INTO: runs NAME.tam, stopped by SIGNAL after a moment, its
# standard output into out.txt directly (INTO=file) or through a pipe
# (INTO=pipe); standard input is a pipe that stays open. Sets $status.
run() {
  rm -f out.txt log.txt
  if [ "$3" = file ]; then
    timeout --preserve-status -s "$2" 0.5 "$tami" "$1" < <(sleep 3) > out.txt
    status=$?
  else
    timeout --preserve-status -s "$2" 0.5 "$tami" "$1" < <(sleep 3) | cat > out.txt
    status=${PIPESTATUS[0]}
  fi
}

for sig in INT TERM HUP; do
  want=$((128 + $(kill -l "$sig")))
  for into in file pipe; do
    run quiet "$sig" "$into"
    [ "$status" = "$want" ] || fail "quiet, $sig, $into: status $status, expected $want"
    [ "$(cat out.txt)" = "Type a number: " ] || fail "quiet, $sig, $into: output [$(cat out.txt)]"
    [ "$(cat log.txt 2>/dev/null)" = "started" ] || fail "quiet, $sig, $into: file [$(cat log.txt 2>/dev/null)]"

    run waiting "$sig" "$into"
    [ "$status" = "$want" ] || fail "waiting, $sig, $into: status $status, expected $want"
    [ "$(cat out.txt)" = "Number? " ] || fail "waiting, $sig, $into: output [$(cat out.txt)]"
  done
done

# Nothing lost, nothing twice, nothing out of order: whole lines 0, 1, 2 ...,
# then at most the beginning of the next one.
for into in file pipe; do
  run counting TERM "$into"
  [ "$status" = 143 ] || fail "counting, $into: status $status"
  [ -s out.txt ] || fail "counting, $into: no output"
  awk -v RS='\n' 'NR - 1 != $0 && !(RT == "" && index(NR - 1, $0) == 1) { bad = 1 } END { exit bad }' out.txt ||
    fail "counting, $into: the output is not a prefix of 0, 1, 2 ..."
done

exit $failed
