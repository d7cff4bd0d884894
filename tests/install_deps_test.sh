#!/usr/bin/env bash
# .ci/install-deps waits while another package manager run holds the lock of
# apt's package lists, where apt-get update alone fails at once. Here flock
# holds the lock of a list folder of the test's own (APT_CONFIG) for three
# seconds, and a stub apt-get notes when it runs; PATH holds only what the
# script needs, so it finds no cmake and no g++ and sets out to install them.
set -eu
root=$1
for tool in apt-config flock; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool on this machine"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin" "$tmp/lists"
for tool in sh stat grep sleep id apt-config cat date; do ln -s "$(command -v "$tool")" "$tmp/bin/"; done
printf '#!/bin/sh\necho "$(date +%%s.%%N) $*" >>"%s/calls"\n' "$tmp" >"$tmp/bin/apt-get"
chmod +x "$tmp/bin/apt-get"
printf 'Dir::State::Lists "%s/lists/";\n' "$tmp" >"$tmp/apt.conf"
: >"$tmp/lists/lock"
flock "$tmp/lists/lock" sh -c "touch '$tmp/held'; sleep 3; date +%s.%N >'$tmp/released'" &
for _ in $(seq 100); do [ -e "$tmp/held" ] && break; sleep 0.1; done
APT_CONFIG=$tmp/apt.conf PATH=$tmp/bin sh "$root/.ci/install-deps" 2>"$tmp/said"
wait

fail() {
  echo "install-deps: $1"
  cat "$tmp/calls" "$tmp/said" 2>/dev/null
  exit 1
}
grep -q "waiting for it" "$tmp/said" || fail "did not say that it waits"
read -r updated command <"$tmp/calls" || fail "never ran apt-get"
[ "$command" = update ] || fail "ran apt-get $command first"
awk -v u="$updated" -v r="$(cat "$tmp/released")" 'BEGIN { exit !(u >= r) }' || fail "updated while the lock was held"
grep -q " -o DPkg::Lock::Timeout=[0-9]* install -y cmake g++$" "$tmp/calls" ||
  fail "does not install with a wait for dpkg's lock"
echo "install-deps waited for the lists' lock, then updated and installed"
