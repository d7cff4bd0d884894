#!/usr/bin/env bash
# Installs the build into an empty temporary prefix, checks the installed
# layout, runs the installed tami on the installed hello example (and Vim on
# the installed files, where Vim is there), checks that the teacher's kit comes
# without its reference solutions unless their component is installed, then
# uninstalls from both manifests and checks that no file is left.
# Usage: install_test.sh SOURCE_DIR BUILD_DIR
set -u
src=$1
build=$2
prefix=$(mktemp -d)
work=$(mktemp -d)
manifest=$build/install_manifest.txt
solutions_manifest=$build/install_manifest_solutions.txt
# The installs write the build folder's manifests: keep those of a real install.
[ -f "$manifest" ] && cp "$manifest" "$work/saved_manifest"
[ -f "$solutions_manifest" ] && cp "$solutions_manifest" "$work/saved_solutions_manifest"
restore() {
  if [ -f "$work/saved_manifest" ]; then cp "$work/saved_manifest" "$manifest"; else rm -f "$manifest"; fi
  if [ -f "$work/saved_solutions_manifest" ]; then
    cp "$work/saved_solutions_manifest" "$solutions_manifest"
  else
    rm -f "$solutions_manifest"
  fi
  rm -rf "$prefix" "$work"
}
trap restore EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! cmake --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install failed"
  exit 1
fi
mv "$manifest" "$work/manifest"

expected="bin/tami
bin/tami-check
bin/tami-grade
share/doc/tami/teaching.md
share/doc/tami/examples/hello.tam
share/doc/tami/examples/lib/console.tam
share/vim/vimfiles/syntax/tamrel.vim
share/vim/vimfiles/ftdetect/tamrel.vim
share/vim/vimfiles/ftplugin/tamrel.vim
share/vim/vimfiles/compiler/tami.vim
share/tami/tasks.json
share/tami/tamrel.tmLanguage.json
share/tami/Tamrel.tmLanguage
share/tami/vscode-tamrel/package.json
share/tami/vscode-tamrel/language-configuration.json
share/tami/vscode-tamrel/syntaxes/tamrel.tmLanguage.json
share/doc/tami/guide.md
share/doc/tami/reports.md
share/man/man1/tami.1
share/doc/tami/exercises/check
share/doc/tami/exercises/03-fizzbuzz/README.md"
while IFS= read -r file; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done <<< "$expected"
[ -x "$prefix/bin/tami" ] || fail "bin/tami is not executable"
# The language server, where the build has it: its editor files, and a check
# of the installed example that finds nothing to say.
if [ -f "$build/tamils" ]; then
  for file in bin/tamils share/nvim/site/ftplugin/tamrel.vim share/nvim/site/lua/tamrel_lsp.lua \
              share/nvim/site/ftdetect/tamrel.vim share/tami/vscode-tamrel/extension.js; do
    [ -f "$prefix/$file" ] || fail "$file is not installed"
  done
  [ ! -d "$src/editors/vscode/node_modules" ] || [ -f "$prefix/share/tami/vscode-tamrel/node_modules/vscode-languageclient/package.json" ] ||
    fail "the installed VS Code extension lacks its language client"
  if [ -f "$build/tami-dap" ]; then
    for file in bin/tami-dap share/nvim/site/lua/tamrel_dap.lua; do
      [ -f "$prefix/$file" ] || fail "$file is not installed"
    done
  fi
  checked=$(cd "$prefix/share/doc/tami/examples" && "$prefix/bin/tamils" --check hello.tam)
  [ -z "$checked" ] || fail "tamils --check hello.tam said: $checked"
fi
[ -e "$prefix/share/doc/tami/exercises/solutions" ] && fail "the reference solutions are installed by a plain install"

# The installed tami runs the installed example, from an unrelated folder.
(cd "$work" && "$prefix/bin/tami" "$prefix/share/doc/tami/examples/hello" > out 2> err)
[ "$(cat "$work/out")" = "Hello, world!" ] || fail "installed hello printed: $(cat "$work/out")"
[ -s "$work/err" ] && fail "installed hello reported: $(cat "$work/err")"

# The solutions come with their own component, into the kit.
if ! cmake --install "$build" --prefix "$prefix" --component solutions > "$work/install.log" 2>&1; then
  cat "$work/install.log"
  fail "cmake --install --component solutions failed"
fi
mv "$solutions_manifest" "$work/solutions_manifest"
[ "$(grep -c "" "$work/solutions_manifest")" = "$(ls "$src/exercises/solutions" | wc -l)" ] ||
  fail "the solutions component installs $(grep -c "" "$work/solutions_manifest") files"

# The installed teacher's kit checks an installed solution with the installed
# tami and tami-check, found on PATH as they are after an install.
kit=$prefix/share/doc/tami/exercises
(cd "$work" && PATH="$prefix/bin:$PATH" "$kit/check" "$kit/solutions/03-fizzbuzz.tam" 03-fizzbuzz > "$work/check.log" 2>&1)
last=$(tail -n 1 "$work/check.log")
case $last in
  *" passed, 0 failed") ;;
  *) cat "$work/check.log"; fail "the installed exercises/check ended with: $last" ;;
esac

# The Vim files work from the prefix once it is on the runtime path.
if command -v vim >/dev/null; then
  ft=$(cd "$work" && vim -Nu NONE -i NONE -es --cmd "set rtp^=$prefix/share/vim/vimfiles" \
    --cmd 'filetype plugin on' --cmd 'syntax on' \
    -c 'call writefile([&filetype, synIDattr(synID(1, 1, 1), "name"), get(b:, "current_compiler", "")], "ft")' -c 'qall!' \
    "$prefix/share/doc/tami/examples/hello.tam" < /dev/null; cat ft 2>/dev/null)
  [ "$ft" = "tamrel
tamrelKeyword
tami" ] || fail "Vim with the installed files: filetype, first group and compiler are $(echo $ft)"
else
  echo "note: vim is not installed: the installed Vim files were not tried"
fi

# Uninstall through the target that `make uninstall` runs, from this manifest.
cmake -DMANIFEST="$work/manifest" -DEXTRA_MANIFEST="$work/solutions_manifest" -P "$src/cmake/uninstall.cmake" > "$work/uninstall.log" 2>&1 ||
  { cat "$work/uninstall.log"; fail "uninstall failed"; }
left=$(cd "$prefix" && find . ! -type d)
[ -z "$left" ] && echo "installed $(wc -l < "$work/manifest") files, ran hello, uninstalled"
[ -z "$left" ] || fail "files left after uninstall: $left"
[ -d "$prefix/share/doc/tami" ] && fail "share/doc/tami is left after uninstall"
exit $failed
