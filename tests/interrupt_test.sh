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

# Each program creates ready.txt once it has printed what the test expects to
# see delivered: a file appears when it is opened, before anything is flushed.
# A prompt without a line end, a line in a file, then a loop that prints nothing.
cat > quiet.tam <<'TAM'
rout main
  def out: int
  def name: str <- "log.txt"
  def line: str <- "started" & nl
  _prim_fio 1 out name
  _prim_fio 4 out line
  _prim_cout "Type a number: "
  def ready: int
  name <- "ready.txt"
  _prim_fio 1 ready name
  loop 1
    line <- line
TAM
# Prints numbered lines without end.
cat > counting.tam <<'TAM'
rout main
  def ready: int
  def name: str <- "ready.txt"
  _prim_fio 1 ready name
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
  def ready: int
  def name: str <- "ready.txt"
  _prim_fio 1 ready name
  _prim_cin n
TAM

# Job control: a command started in the background keeps SIGINT's default
# action (without it the shell would start it with SIGINT ignored).
set -m
mkfifo input.fifo output.fifo
# A writer that never writes: a read of the program's input waits.
exec 3<> input.fifo

# run NAME SIGNAL INTO: runs NAME.tam, stops it by SIGNAL once it is ready,
# its standard output into out.txt directly (INTO=file) or through a pipe
# (INTO=pipe). Sets $status. The shell's own word on the stopped job goes to
# standard error, which the callers drop.
run() {
  rm -f out.txt log.txt ready.txt
  local pid reader=""
  if [ "$3" = file ]; then
    "$tami" "$1" < input.fifo > out.txt &
    pid=$!
  else
    cat output.fifo > out.txt &
    reader=$!
    "$tami" "$1" < input.fifo > output.fifo &
    pid=$!
  fi
  for _ in $(seq 400); do
    [ -e ready.txt ] && break
    sleep 0.05
  done
  kill -s "$2" "$pid"
  wait "$pid"
  status=$?
  [ -z "$reader" ] || wait "$reader"
}

for sig in INT TERM HUP; do
  want=$((128 + $(kill -l "$sig")))
  for into in file pipe; do
    run quiet "$sig" "$into" 2>/dev/null
    [ "$status" = "$want" ] || fail "quiet, $sig, $into: status $status, expected $want"
    [ "$(cat out.txt)" = "Type a number: " ] || fail "quiet, $sig, $into: output [$(cat out.txt)]"
    [ "$(cat log.txt 2>/dev/null)" = "started" ] || fail "quiet, $sig, $into: file [$(cat log.txt 2>/dev/null)]"

    run waiting "$sig" "$into" 2>/dev/null
    [ "$status" = "$want" ] || fail "waiting, $sig, $into: status $status, expected $want"
    [ "$(cat out.txt)" = "Number? " ] || fail "waiting, $sig, $into: output [$(cat out.txt)]"
  done
done

# Nothing lost, nothing twice, nothing out of order: whole lines 0, 1, 2 ...,
# then at most the beginning of the next one.
for into in file pipe; do
  run counting TERM "$into" 2>/dev/null
  [ "$status" = 143 ] || fail "counting, $into: status $status"
  awk -v RS='\n' 'NR - 1 != $0 && !(RT == "" && index(NR - 1, $0) == 1) { bad = 1 } END { exit bad }' out.txt ||
    fail "counting, $into: the output is not a prefix of 0, 1, 2 ..."
done

# A reader that never reads: once the pipe is full, the flush after the first
# signal waits on it, and the next signal ends the process at once, by itself.
mkfifo stuck.fifo
exec 4<> stuck.fifo
rm -f ready.txt
"$tami" counting < input.fifo > stuck.fifo 2>/dev/null &
pid=$!
for _ in $(seq 400); do
  [ -e ready.txt ] && break
  sleep 0.05
done
sleep 0.3  # the pipe fills at once
kill -s TERM "$pid"
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "stuck reader: the first signal ended the run, whose flush should wait"
# The first signal may have been taken after the others, which then merge: ask until it ends.
for _ in $(seq 50); do
  kill -0 "$pid" 2>/dev/null || break
  kill -s TERM "$pid" 2>/dev/null
  sleep 0.2
done
if kill -0 "$pid" 2>/dev/null; then
  fail "stuck reader: the run did not end on a second signal"
  kill -s KILL "$pid"
fi
wait "$pid" 2>/dev/null
status=$?
[ "$status" = 143 ] || fail "stuck reader: status $status, expected 143"
exec 4>&-

exec 3>&-
exit $failed
