#!/bin/sh
# The folder a teacher copies onto a machine, and the same as one zip:
# build-windows/dist/tami/ (tami.exe, README.md and whatever of doc/, editors/
# and examples/ the tree holds) and build-windows/dist/tami-windows.zip.
set -e
build=$1
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$build/dist
rm -rf "$dist"
mkdir -p "$dist/tami"
cp "$build/tami.exe" "$root/README.md" "$dist/tami/"
for folder in doc editors examples; do
  [ ! -d "$root/$folder" ] || cp -R "$root/$folder" "$dist/tami/"
done
(cd "$dist" && cmake -E tar cf tami-windows.zip --format=zip tami)
echo "$dist/tami-windows.zip: $(wc -c < "$dist/tami-windows.zip") bytes"
