#!/bin/sh
# Writes a seed corpus for a fuzz target into the folder $1 (created if needed):
# every .tam file of the golden cases and the examples, plus, for the include
# target ($2 = includes), a few hand-made chains in its "@@"-separated form.
# Every seed is also written with a leading byte 1, which the targets read as
# fast mode. Seeds are named by their content hash, so a program is seeded once.
set -eu
out=$1
target=${2:-pipeline}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"

seed() {  # seed FILE: copies FILE under its hash, and its fast-mode variant
  sum=$(cksum < "$1" | tr ' ' '-')
  cp "$1" "$out/seed-$sum"
  { printf '\001'; cat "$1"; } > "$out/seed-$sum-fast"
}

find "$root/tests/golden" "$root/examples" -name '*.tam' -type f | sort | while read -r f; do
  seed "$f"
done

if [ "$target" = lsp ]; then
  # Message bodies separated by "@@" lines, as fuzz_lsp.cpp reads them.
  for body in \
    '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///tmp/tami-fuzz-none/p.tam","text":"rout main\n  _prim_cout totl\n"}}}\n@@\n{"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///tmp/tami-fuzz-none/p.tam"},"position":{"line":1,"character":13}}}' \
    '{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///tmp/tami-fuzz-none/p.tam","text":"$a\nrout main\n  f(1)\n"}}}\n@@\n{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///tmp/tami-fuzz-none/p.tam"},"contentChanges":[{"text":"rout main\n"}]}}\n@@\n{"jsonrpc":"2.0","id":3,"method":"textDocument/documentSymbol","params":{"textDocument":{"uri":"file:///tmp/tami-fuzz-none/p.tam"}}}' \
    '{"jsonrpc":"2.0","id":4,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///x.tam"},"position":{"line":0,"character":0}}}\n@@\n{"jsonrpc":"2.0","id":5,"method":"shutdown"}\n@@\n{"jsonrpc":"2.0","method":"exit"}' \
    '{"jsonrpc":"2.0","id":6,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///x.tam"},"position":{"line":-1,"character":1e99}}}'; do
    tmp=$(mktemp)
    printf "$body" > "$tmp"
    seed "$tmp"
    rm -f "$tmp"
  done
  exit 0
fi
if [ "$target" = dap ]; then
  # Framed messages, as a client sends them.
  n=0
  for body in \
    '{"seq":2,"type":"request","command":"launch","arguments":{"program":"p.tam","args":["-f"],"stopOnEntry":true}}' \
    '{"seq":3,"type":"request","command":"setBreakpoints","arguments":{"source":{"path":"p.tam"},"breakpoints":[{"line":2,"condition":"n = 2","hitCondition":"3","logMessage":"n is {n}"}]}}' \
    '{"seq":4,"type":"request","command":"stackTrace","arguments":{"threadId":1,"startFrame":-5,"levels":99999999999}}' \
    '{"seq":5,"type":"request","command":"evaluate","arguments":{"expression":"n <> \\"x\\"","frameId":0,"context":"repl"}}' \
    '{"seq":6,"type":"request","command":"setVariable","arguments":{"variablesReference":100,"name":"n","value":"2.5"}}' \
    '{"seq":7,"type":"request","command":"stepBack"}' \
    '{"seq":8,"type":"request","command":"disconnect"}'; do
    n=$((n + 1))
    printf 'Content-Length: %d\r\n\r\n%s' "${#body}" "$body" > "$out/seed-dap-$n"
  done
  exit 0
fi
[ "$target" = includes ] || [ "$target" = diag ] || exit 0
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
chain() {  # chain FORMAT: one seed written with printf
  printf "$1" > "$tmp"
  seed "$tmp"
}
chain 'rout main\n  $a\n@@\n_prim_cout "in a" & nl\n'
chain '$lib/b\nrout main\n  def x : int <- f(2)\n  _prim_cout x\n@@\n@@\n$c\nrout f : int (n : int)\n  return n * g\n@@\ndef g : int\n'
chain 'rout main\n  def x : int <- $d\n  _prim_cout x\n@@\n@@\n@@\n@@\n41 + 1\n'
chain 'rout main\n  _prim_cout 1\n  $a\n  _prim_cout 3\n@@\n  _prim_cout 2\n'
chain '$a\nrout main\n  _prim_stop\n@@\n$lib/b\n@@\n$a\n'
chain '$prog\n'
chain 'rout main\n  $missing\n'
chain '$a\n$a\nrout main\n  _prim_cout v\n@@\n@@\n@@\n@@\n@@\n'
chain '$a\nrout main\n  f\n@@\n$d\nrout f\n  _prim_cout "f" & nl\n@@\n@@\n@@\n{ never closed\n'
chain 'rout main\n  $lib/b\n@@\n@@\n$c\n@@\n$e\n@@\n@@\n    _prim_cout "deep"\n'
