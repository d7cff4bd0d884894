#!/usr/bin/env bash
# What the README promises a newcomer: a fresh clone, `make install
# PREFIX=...`, and the five programs work from the prefix. Clones the
# committed tree of SOURCE_DIR, installs it into an empty prefix, then runs the
# installed tami on the installed hello example, tamils --check on it, the
# installed kit's check (through the installed tami-check, found on PATH) on a
# reference solution of the clone, and the installed tami-grade over a class
# of one learner who handed in that solution alone, and the installed tami-dap
# answering an editor's first request. A whole Release build: run
# by .ci/run, not by ctest.
# Usage: fresh_install.sh SOURCE_DIR [JOBS]
set -u
src=$(cd "${1:?usage: fresh_install.sh SOURCE_DIR [JOBS]}" && pwd)
jobs=${2:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

git clone --quiet "$src" "$work/clone" || { echo "FAIL: cannot clone $src"; exit 1; }
prefix=$work/prefix
if ! make -C "$work/clone" install PREFIX="$prefix" JOBS="$jobs" > "$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: make install PREFIX=... failed in a fresh clone"
  exit 1
fi
for program in tami tamils tami-check tami-grade tami-dap; do
  [ -x "$prefix/bin/$program" ] || fail "make install left no $program in bin/"
done

examples=$prefix/share/doc/tami/examples
(cd "$work" && "$prefix/bin/tami" "$examples/hello" > out 2> err)
[ "$(cat "$work/out")" = "Hello, world!" ] || fail "the installed tami printed: $(cat "$work/out")"
[ -s "$work/err" ] && fail "the installed tami reported: $(cat "$work/err")"

checked=$(cd "$examples" && "$prefix/bin/tamils" --check hello.tam 2>&1)
[ -z "$checked" ] || fail "the installed tamils --check hello.tam said: $checked"
checked=$(cd "$work" && printf 'rout main\n  _prim_cout totl\n' > typo.tam && "$prefix/bin/tamils" --check typo.tam 2>&1)
case $checked in
  "typo.tam:2:14: error F02: Undeclared identifier: totl"*) ;;
  *) fail "the installed tamils --check typo.tam said: $checked" ;;
esac

kit=$prefix/share/doc/tami/exercises
(cd "$work" && PATH="$prefix/bin:$PATH" "$kit/check" "$work/clone/exercises/solutions/03-fizzbuzz.tam" 03-fizzbuzz > check.log 2>&1)
last=$(tail -n 1 "$work/check.log")
case $last in
  *" passed, 0 failed") ;;
  *) cat "$work/check.log"; fail "the installed kit's check, through the installed tami-check, ended with: $last" ;;
esac

# The class: ann's fizzbuzz passes every case, each other exercise fails as
# missing, so the status is 1 and ann's row counts fizzbuzz's cases alone.
mkdir -p "$work/class/ann"
cp "$work/clone/exercises/solutions/03-fizzbuzz.tam" "$work/class/ann/"
(cd "$work" && PATH="$prefix/bin:$PATH" "$prefix/bin/tami-grade" "$kit" class --out graded > grade.log 2>&1)
status=$?
[ "$status" = 1 ] || { cat "$work/grade.log"; fail "the installed tami-grade ended with status $status, expected 1"; }
row=$(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "03-fizzbuzz passed") at = i }
               NR == 2 && at { cases = $(at + 1); passed = $at; others = 0
                 for (i = 2; i <= NF; i += 2) if (i != at) others += $i
                 print $1, passed, cases, others }' "$work/graded/results.csv" 2>/dev/null)
case $row in
  "ann "[1-9]*) set -- $row
    [ "$2" = "$3" ] && [ "$4" = 0 ] || fail "the installed tami-grade's results.csv: $(cat "$work/graded/results.csv")" ;;
  *) cat "$work/grade.log"; fail "the installed tami-grade wrote no row for ann: $row" ;;
esac

# An editor's first words to the debug adapter: initialize, then disconnect.
dap_message() { printf 'Content-Length: %d\r\n\r\n%s' "${#1}" "$1"; }
answer=$( { dap_message '{"seq":1,"type":"request","command":"initialize","arguments":{"adapterID":"tamrel"}}'
            dap_message '{"seq":2,"type":"request","command":"disconnect"}'; } |
          timeout 10 "$prefix/bin/tami-dap" 2>&1)
case $answer in
  *'"command":"initialize"'*'"success":true'*) ;;
  *) fail "the installed tami-dap answered initialize with: $answer" ;;
esac

[ "$failed" = 0 ] && echo "a fresh clone installs tami, tamils, tami-check, tami-grade and tami-dap, and each runs from the prefix"
exit $failed
