#!/usr/bin/env bash
# Every code of the README's report table links to an entry of doc/reports.md
# that exists (a "## CODE" heading, whose anchor is the code in lower case).
set -u
root=$1
failed=0
anchors=$(grep -o '^## [A-Z]\+[0-9]\+[a-z]\?$' "$root/doc/reports.md" | cut -c4- | tr 'A-Z' 'a-z')
for code in $(grep -o '"[A-Z]\+[0-9]\+[a-z]\?: ' "$root/src/report/messages.h" | tr -d '": ' | sort -u); do
  grep -qF "| [$code](doc/reports.md#$(tr 'A-Z' 'a-z' <<<"$code")) |" "$root/README.md" ||
    { echo "README: the table does not link $code to doc/reports.md"; failed=1; }
done
for anchor in $(grep -o '](doc/reports.md#[a-z0-9]*)' "$root/README.md" | sed 's/.*#//; s/)$//'); do
  grep -qx "$anchor" <<<"$anchors" || { echo "README links to doc/reports.md#$anchor, which has no entry"; failed=1; }
done
exit $failed
