#!/usr/bin/env bash
# The man page passes mandoc's lint at every level, renders, and names every
# code of the message catalogue.
set -u
page=$1
messages=$2
failed=0
if ! command -v mandoc >/dev/null; then
  echo "mandoc is missing: run .ci/install-deps docs"
  exit 1
fi
lint=$(mandoc -T lint "$page" 2>&1)
if [ $? != 0 ] || [ -n "$lint" ]; then
  echo "mandoc -T lint:"; echo "$lint"; failed=1
fi
render() {  # command...: the page must come out with its main sections
  local text
  text=$("$@" 2>&1 | sed 's/.\x08//g')  # no overstrike: bold and underline
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS; do
    if ! grep -q "^$section" <<<"$text"; then
      echo "$*: no section $section in the rendered page"; failed=1
    fi
  done
}
render mandoc -T utf8 "$page"
if command -v man >/dev/null; then
  MANWIDTH=80 render man -l "$page"
else
  echo "note: man is not installed; rendered with mandoc only"
fi
for code in $(grep -o '"[A-Z]\+[0-9]\+[a-z]\?: ' "$messages" | tr -d '": ' | sort -u); do
  if ! grep -qw "$code" "$page"; then
    echo "the page does not name the code $code"; failed=1
  fi
done
exit $failed
