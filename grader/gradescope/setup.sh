#!/bin/sh
# Gradescope runs this once, in /autograder/source, when it builds the
# autograder's image. The binaries are static: nothing is installed, nothing
# is downloaded; they are only made executable, which a zip may not keep.
set -e
here=$(cd "$(dirname "$0")" && pwd)
for program in tami tami-check tami-grade; do
  [ -f "$here/bin/$program" ] || { echo "setup.sh: $here/bin/$program is missing" >&2; exit 1; }
  chmod +x "$here/bin/$program"
done
chmod +x "$here/run_autograder"
