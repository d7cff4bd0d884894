#!/bin/sh
# What a teacher copies onto Windows machines, as a folder and as zips that
# hold the folder's contents at their top, so that extracting one to C:\tami
# gives C:\tami\tami.exe, as the README's steps say:
#   build-windows/dist/tami/                     tami.exe, the other Windows
#       programs of this build, README.md and whatever of doc/, editors/,
#       examples/ and exercises/ the tree holds, without the reference solutions
#   build-windows/dist/tami-windows.zip          that folder, for learners
#   build-windows/dist/tami-windows-teacher.zip  the same with exercises/solutions/
set -e
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$build/dist
rm -rf "$dist"
mkdir -p "$dist/tami"
cp "$build/tami.exe" "$root/README.md" "$dist/tami/"
# Programs that other parts of the tree build for Windows, taken when this build has them.
for exe in tami-check.exe tami-grade.exe tamils.exe; do
  [ ! -f "$build/$exe" ] || cp "$build/$exe" "$dist/tami/"
done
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
zip_folder() {
  (cd "$dist/tami" && cmake -E tar cf "../$1" --format=zip -- *)
  echo "$dist/$1: $(wc -c <"$dist/$1") bytes"
}
zip_folder tami-windows-teacher.zip
rm -rf "$dist/tami/exercises/solutions"
zip_folder tami-windows.zip
