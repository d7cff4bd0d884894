#!/usr/bin/env bash
# Every test of the Windows build through wine: the cross-built unit tests and
# every golden case, compared byte for byte by the same runner as the native
# pass (TAMI_WRAP=wine, TAMI_BUILD=windows for the cases marked in not_on).
# The wine prefix lives in the build folder; `make clean` removes it.
set -u
build=$(cd "$1" && pwd)
jobs=${2:-2}
export WINEPREFIX="$build/wine-prefix" WINEDEBUG=-all
# A new prefix writes notes about itself on the first runs: make it, and run
# tami.exe once, before any output is compared.
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i >/dev/null 2>&1
wine "$build/tami.exe" >/dev/null 2>&1 </dev/null
status=0
# What runs tami.exe: the unit tests, the golden cases and the documents' examples.
(cd "$build" && TAMI_WRAP=wine TAMI_BUILD=windows ctest --output-on-failure -j "$jobs" -R '^(golden|doc)/|^unit_tests$') ||
  status=$?
echo "Skipped here, and why:"
awk '/^[0-9]+\/[0-9]+ Test: /{name=$3} /^skipped/{print "  " name ": " $0}' "$build/Testing/Temporary/LastTest.log"
root=$(cd "$(dirname "$0")/.." && pwd)
fail() {
  echo "$1"
  status=1
}

# --- The zips ---
# tami-windows.zip extracted to a folder (C:\tami in the README) puts
# tami.exe at its top, and `tami` typed in cmd finds it once the folder is on
# Path; the reference solutions are only in the teacher's zip.
kit=$build/zip-check
rm -rf "$kit" && mkdir -p "$kit/tami" "$kit/teacher"
(cd "$kit/tami" && cmake -E tar xf "$build/dist/tami-windows.zip")
(cd "$kit/teacher" && cmake -E tar xf "$build/dist/tami-windows-teacher.zip")
for file in tami.exe README.md examples/hello.tam exercises/README.md; do
  [ -f "$kit/tami/$file" ] || fail "tami-windows.zip: no $file at its top"
done
[ ! -e "$kit/tami/exercises/solutions" ] || fail "tami-windows.zip: holds the reference solutions"
[ -f "$kit/teacher/exercises/solutions/01-greeting.tam" ] || fail "tami-windows-teacher.zip: no solutions"
[ ! -f "$build/tami-check.exe" ] || [ -f "$kit/tami/tami-check.exe" ] || fail "tami-windows.zip: no tami-check.exe"
# cmd finds tami through Path as the README says, and the kit's tami.exe runs its example.
if ! (cd "$kit/tami/examples" && wine cmd /c "set PATH=%PATH%;$(winepath -w "$kit/tami") && tami hello" </dev/null) |
  cmp -s - "$root/tests/golden/interp/example-hello/expected_stdout"; then
  fail "tami-windows.zip: tami hello, typed in examples with the folder on Path, does not run as expected"
fi
bash "$root/windows/test-lsp.sh" "$build" || status=1

# --- At a console ---
# script(1) gives wine a terminal, which it shows the program as a console;
# escape sequences and the spaces it draws as cursor moves are taken out of
# what it shows.
plain() { sed 's/\x1b\[1C/ /g; s/\x1b\[[?0-9;]*[a-zA-Z]//g' | tr -d '\r'; }
at_console() { timeout 60 script -qec "$*" /dev/null </dev/null | plain; }
# Runs tami.exe in DIR on PROGRAM at a console and, for each further pair of
# arguments PROMPT LINE, types LINE (Enter is a CR) once the console shows
# PROMPT followed by ")". Succeeds when all it showed matches the glob EXPECTED.
console_check() {
  local dir=$1 program=$2 expected=$3 shown="" piece ok=0
  shift 3
  coproc console { cd "$dir" && timeout 30 script -qec "wine '$build/tami.exe' $program" /dev/null; }
  exec 3<&"${console[0]}" 4>&"${console[1]}"
  while [ $# -ge 2 ]; do
    # The line goes in once the prompt shows: earlier, the terminal would take it.
    while IFS= read -r -d ')' -t 20 piece <&3; do
      shown+="$piece)"
      [[ $(plain <<<"$piece") == *"$1" ]] && break
    done
    printf '%s\r' "$2" >&4
    shift 2
  done
  shown+=$(timeout 10 cat <&3)
  [[ $(plain <<<"$shown") == $expected ]] || ok=1
  exec 3<&- 4>&-
  # A try that failed leaves the program waiting: end it, and wine with it,
  # before the next one.
  if [ "$ok" != 0 ]; then
    wineserver -k
    [ -z "${console_PID:-}" ] || wait "$console_PID" 2>/dev/null
  fi
  return $ok
}

# Up to three tries: under load wine can still be setting up its console when
# the prompt shows, and then takes the typed line before the program reads. A
# fault fails every try, so the tries hide none.
console_tries() {
  local what=$1 tries=0
  shift
  until console_check "$@"; do
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || { fail "console: $what (3 tries)"; return; }
  done
}

fixtures=$root/windows/console
work=$build/console-check
if ! script -qec true /dev/null >/dev/null 2>&1; then
  echo "console: not checked, this machine gives no terminal to script(1)"
else
  # A typed line arrives without its CR, so the guessing example gives up on q.
  console_tries "a typed q did not end the guessing example" \
    "$kit/tami/examples" guess "*Giving up after 0 tries*" "q to quit" q
  # Text shows and is typed as UTF-8: read as bytes, the word would come in
  # the console's input code page. (Wine's console passes on neither a typed
  # Ctrl-Z nor a character beyond U+FFFF; the console unit test has both.)
  console_tries "Größe did not show, or a typed word did not arrive as UTF-8" \
    "$fixtures" typed "*Type Größe (1)*|Größe|5 €| equal the source's words*" "Type Größe (1" Größe "Type 5 € (2" "5 €"

  # The console gets its own code pages back at every end: the probe gives it
  # 850 and 852 and says what it has once tami.exe has ended.
  rm -rf "$work" && mkdir -p "$work" && cp "$fixtures"/*.tam "$root/examples/hello.tam" "$work/"
  probe="wine '$build/console_probe.exe'"
  shown=$(cd "$work" && at_console "$probe run 850 852 '$build/tami.exe' hello")
  [[ $shown == *"Hello, world!"*"pages 850 852"* ]] || fail "console: a normal end left the code pages changed: $shown"
  shown=$(cd "$work" && at_console "$probe run 850 852 '$build/tami.exe' fatal")
  [[ $shown == *Größe*R08*"pages 850 852"* ]] || fail "console: a fatal end left the code pages changed: $shown"
  # Stopped by Ctrl-C or Ctrl-Break while it loops, a program's prompt (on
  # standard output, a file) and its open file keep what it wrote.
  for stop in ctrl-c break; do
    rm -f "$work/log.txt" "$work/ready.txt" "$work/out.txt"
    shown=$(cd "$work" && at_console "$probe $stop 850 852 out.txt ready.txt '$build/tami.exe' stopped")
    [[ $shown == *"pages 850 852"* ]] || fail "console: $stop left the code pages changed: $shown"
    [ "$(cat "$work/out.txt" 2>/dev/null)" = "Größe? " ] || fail "console: $stop lost the prompt"
    [ "$(cat "$work/log.txt" 2>/dev/null)" = written ] || fail "console: $stop lost what the program wrote to its file"
  done
  # Ctrl-C while the program waits for a line at the console: the prompt and
  # nothing after it, as if the line had never come.
  rm -f "$work/ready.txt" "$work/out.txt"
  shown=$(cd "$work" && at_console "$probe ctrl-c 850 852 out.txt ready.txt '$build/tami.exe' asks")
  [[ $shown == *"pages 850 852"* ]] || fail "console: ctrl-c at a read left the code pages changed: $shown"
  [ "$(cat "$work/out.txt" 2>/dev/null)" = "Your answer? " ] || fail "console: ctrl-c at a read: $(cat "$work/out.txt")"
fi

# A write to a closed pipe (Windows has no SIGPIPE) ends the run at once with
# status 0, the program's file flushed: the native case runs on /dev/full.
failed=$root/tests/golden/interp/failed-write-ends-the-run
rm -rf "$work/failed" && mkdir -p "$work/failed" && cp "$failed/prog.tam" "$work/failed/"
(cd "$work/failed" && wine "$build/tami.exe" prog </dev/null | head -1 >/dev/null; exit "${PIPESTATUS[0]}") ||
  fail "failed write: tami.exe ended with status $?"
cmp -s "$work/failed/log.txt" "$failed/expected_files/log.txt" ||
  fail "failed write: log.txt does not hold what was written before the write failed"

bash "$root/windows/test-check.sh" "$build" || status=1
# The background server would otherwise keep a pipe of this pass open.
wineserver -k
exit $status
