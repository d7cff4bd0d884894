#!/bin/sh
# The folder a teacher copies onto a machine, and the same as one zip:
# build-windows/dist/tami/ (tami.exe, README.md and whatever of doc/, editors/,
# examples/ and exercises/ the tree holds) and build-windows/dist/tami-windows.zip.
set -e
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$build/dist
rm -rf "$dist"
mkdir -p "$dist/tami"
cp "$build/tami.exe" "$root/README.md" "$dist/tami/"
[ ! -f "$build/tamils.exe" ] || cp "$build/tamils.exe" "$dist/tami/"
for folder in doc editors examples exercises; do
  [ ! -d "$root/$folder" ] || cp -R "$root/$folder" "$dist/tami/"
done
# VS Code takes the extension as one folder: its manifest beside the grammar.
editors=$dist/tami/editors
if [ -f "$editors/vscode/package.json" ] && [ -f "$editors/textmate/tamrel.tmLanguage.json" ]; then
  mkdir -p "$editors/vscode-tamrel/syntaxes"
  cp "$editors"/vscode/*.json "$editors/vscode-tamrel/"
  cp "$editors/textmate/tamrel.tmLanguage.json" "$editors/vscode-tamrel/syntaxes/"
fi
(cd "$dist" && cmake -E tar cf tami-windows.zip --format=zip tami)
echo "$dist/tami-windows.zip: $(wc -c < "$dist/tami-windows.zip") bytes"
