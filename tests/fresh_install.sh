#!/usr/bin/env bash
# What the README promises a newcomer: a fresh clone, `make install
# PREFIX=...`, and the three programs work from the prefix. Clones the
# committed tree of SOURCE_DIR, installs it into an empty prefix, then runs the
# installed tami on the installed hello example, tamils --check on it, and the
# installed kit's check (through the installed tami-check, found on PATH) on a
# reference solution of the clone. A whole Release build: run by .ci/run,
# not by ctest.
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
for program in tami tamils tami-check; do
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
[ "$failed" = 0 ] && echo "a fresh clone installs tami, tamils and tami-check, and each runs from the prefix"
exit $failed
