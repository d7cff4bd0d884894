#!/usr/bin/env python3
"""A scripted session with the language server: every method it offers, the
protocol's error answers, and documents that are large, long-lined or
include themselves. session_test.py TAMILS [ARGUMENT...]: the command that runs
the server (under wine: session_test.py wine tamils.exe)."""
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import framing  # noqa: E402

TAMILS = sys.argv[1:]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


class Session:
    def __init__(self):
        self.p = subprocess.Popen(TAMILS, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        # An answer that never comes ends the server, and so the session, with a failure.
        self.watchdog = threading.Timer(300, self.p.kill)
        self.watchdog.daemon = True
        self.watchdog.start()
        self.next_id = 0
        self.pending = []

    def send_raw(self, body: bytes):
        framing.send(self.p.stdin, body)

    def send(self, message):
        self.send_raw(json.dumps(message).encode())

    def read(self):
        m = framing.receive(self.p.stdout)
        if m is None:
            raise EOFError("the server ended")
        return m

    def request(self, method, params=None):
        self.next_id += 1
        self.send({"jsonrpc": "2.0", "id": self.next_id, "method": method, "params": params or {}})
        while True:
            m = self.read()
            if m.get("id") == self.next_id and "method" not in m:
                return m
            self.pending.append(m)

    def notify(self, method, params):
        self.send({"jsonrpc": "2.0", "method": method, "params": params})

    def diagnostics(self, uri):
        """The next diagnostics published for uri (earlier ones are dropped)."""
        while True:
            for i, m in enumerate(self.pending):
                if m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri:
                    del self.pending[: i + 1]
                    return m["params"]["diagnostics"]
            self.pending.clear()
            self.pending.append(self.read())


def uri(path):
    return "file://" + path


def main():
    tmp = tempfile.mkdtemp()
    os.makedirs(os.path.join(tmp, "lib"))
    with open(os.path.join(tmp, "lib", "util.tam"), "w") as f:
        f.write("rout shout(t: str)\n  _prim_cout t & \"!\" & nl\n")
    prog = os.path.join(tmp, "prog.tam")
    text = ("$lib/util\nrout main\n  def x: int <- 5\n  cond x > 3 and x < 10\n    shout(\"in\")\n"
            "  _prim_cout totl\n")

    s = Session()
    # Before initialize a request is refused.
    r = s.request("textDocument/hover", {})
    check(r.get("error", {}).get("code") == -32002, "request before initialize: %s" % r)
    r = s.request("initialize", {"capabilities": {}})
    caps = r["result"]["capabilities"]
    check(caps["positionEncoding"] == "utf-16", "utf-16 by default")
    for cap in ("hoverProvider", "definitionProvider", "documentSymbolProvider", "completionProvider"):
        check(cap in caps, "capability " + cap)
    s.notify("initialized", {})

    # Malformed messages get the protocol's error answers.
    s.send_raw(b"{not json")
    r = s.read()
    check(r.get("error", {}).get("code") == -32700 and r.get("id") is None, "parse error: %s" % r)
    s.send_raw(b"[1, 2]")
    check(s.read().get("error", {}).get("code") == -32600, "a batch is an invalid request")
    s.send_raw(b'{"jsonrpc": "2.0", "id": 7}')
    check(s.read().get("error", {}).get("code") == -32600, "no method: invalid request")
    r = s.request("no/such/method", {})
    check(r.get("error", {}).get("code") == -32601, "unknown method")
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri(prog)}})
    check(r.get("error", {}).get("code") == -32602, "hover on a document that is not open")

    # Diagnostics: the report, the warning, and the code's link.
    s.notify("textDocument/didOpen", {"textDocument": {"uri": uri(prog), "languageId": "tamrel", "version": 1, "text": text}})
    d = s.diagnostics(uri(prog))
    codes = [(x["code"], x["severity"], x["range"]["start"]["line"], x["range"]["start"]["character"]) for x in d]
    check(("F02", 1, 5, 13) in codes, "F02 published as an error at its token: %s" % codes)
    check(("compare-in-and-or", 2, 3, 13) in codes, "the and/or warning: %s" % codes)
    f02 = [x for x in d if x["code"] == "F02"][0]
    check(f02["codeDescription"]["href"].endswith("reports.md#f02"), "link to the reports entry")
    check("mend:" in f02["message"], "the message carries the mend: %s" % f02["message"])

    # Hover: a name's type and place; a report's explanation.
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri(prog)}, "position": {"line": 3, "character": 7}})
    check("variable of type `int`" in r["result"]["contents"]["value"], "hover on x: %s" % r)
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri(prog)}, "position": {"line": 5, "character": 14}})
    check("Undeclared identifier" in r["result"]["contents"]["value"], "hover on the report")
    r = s.request("textDocument/hover", {"textDocument": {"uri": uri(prog)}, "position": {"line": 0}})
    check(r.get("error", {}).get("code") == -32602, "hover without a character")

    # Definition across the include, from disk.
    r = s.request("textDocument/definition", {"textDocument": {"uri": uri(prog)}, "position": {"line": 4, "character": 6}})
    loc = r["result"]
    check(loc and loc["uri"] == uri(os.path.join(tmp, "lib", "util.tam")) and loc["range"]["start"] == {"line": 0, "character": 5},
          "definition in the included file: %s" % loc)

    # An open buffer of the include wins over the disk.
    util_uri = uri(os.path.join(tmp, "lib", "util.tam"))
    s.notify("textDocument/didOpen", {"textDocument": {"uri": util_uri, "languageId": "tamrel", "version": 1,
                                                       "text": "\n\nrout shout(t: str)\n  _prim_cout t\n"}})
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri(prog), "version": 2}, "contentChanges": [{"text": text}]})
    d = s.diagnostics(uri(prog))
    r = s.request("textDocument/definition", {"textDocument": {"uri": uri(prog)}, "position": {"line": 4, "character": 6}})
    check(r["result"] and r["result"]["range"]["start"]["line"] == 2, "the open buffer of the include wins: %s" % r)

    r = s.request("textDocument/documentSymbol", {"textDocument": {"uri": uri(prog)}})
    names = [(x["name"], [c["name"] for c in x.get("children", [])]) for x in r["result"]]
    check(names == [("main", ["x"])], "document symbols: %s" % names)
    r = s.request("textDocument/completion", {"textDocument": {"uri": uri(prog)}, "position": {"line": 5, "character": 2}})
    labels = {x["label"] for x in r["result"]}
    check({"cond", "loop", "_prim_cout", "x", "shout"} <= labels, "completion: %s" % sorted(labels)[:20])

    # A change that mends the program clears its diagnostics.
    fixed = text.replace("totl", "x").replace("x > 3 and x < 10", "(x > 3) and (x < 10)")
    start = time.perf_counter()
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri(prog), "version": 3}, "contentChanges": [{"text": fixed}]})
    check(s.diagnostics(uri(prog)) == [], "mended: no diagnostics")

    # Speed, for the record: 1,000 lines after a change.
    big = "rout main\n  def n: int <- 0\n" + "".join("  n <- n + %d\n" % i for i in range(998))
    times = []
    for version in range(5):
        start = time.perf_counter()
        s.notify("textDocument/didChange", {"textDocument": {"uri": uri(prog), "version": 10 + version}, "contentChanges": [{"text": big}]})
        s.diagnostics(uri(prog))
        times.append((time.perf_counter() - start) * 1000)
    print("1,000-line program, diagnostics after a change: %.1f ms (best of 5, round trip)" % min(times))

    # A 100,000-line document, a 50 MB line, an include cycle.
    huge = "rout main\n" + "  {{ a note\n" * 99998 + "  _prim_cout 1\n"
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri(prog), "version": 20}, "contentChanges": [{"text": huge}]})
    check(s.diagnostics(uri(prog)) == [], "100,000 lines")
    # As many statements pass the store's limit: the console's fatal I04, placed on its line.
    huge = "rout main\n" + "  _prim_cout 1\n" * 99999
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri(prog), "version": 21}, "contentChanges": [{"text": huge}]})
    d = s.diagnostics(uri(prog))
    check([(x["code"], x["range"]["start"]["line"]) for x in d] == [("I04", 8191)], "100,000 statements: %s" % d[:2])
    longline = "rout main\n  _prim_cout \"" + "a" * (50 << 20) + "\"\n"
    start = time.perf_counter()
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri(prog), "version": 21}, "contentChanges": [{"text": longline}]})
    check(s.diagnostics(uri(prog)) == [], "a 50 MB line")
    print("50 MB line: %.1f s" % (time.perf_counter() - start))
    with open(os.path.join(tmp, "a.tam"), "w") as f:
        f.write("$prog\n")
    s.notify("textDocument/didChange", {"textDocument": {"uri": uri(prog), "version": 22},
                                        "contentChanges": [{"text": "$a\nrout main\n  _prim_stop\n"}]})
    d = s.diagnostics(uri(prog))
    check([x["code"] for x in d] == ["P05"], "include cycle: %s" % d)

    s.notify("textDocument/didClose", {"textDocument": {"uri": uri(prog)}})
    check(s.diagnostics(uri(prog)) == [], "closing clears")
    try:
        rss = [l for l in open("/proc/%d/status" % s.p.pid) if l.startswith("VmHWM")]
        print("peak resident memory of this session: " + rss[0].split(":")[1].strip())
    except OSError:
        pass
    r = s.request("shutdown")
    check("result" in r and r["result"] is None, "shutdown")
    r = s.request("textDocument/hover", {})
    check(r.get("error", {}).get("code") == -32600, "requests after shutdown are refused")
    s.notify("exit", {})
    check(s.p.wait(timeout=10) == 0, "exit after shutdown: status 0")

    # exit without shutdown: status 1.
    s = Session()
    s.notify("exit", {})
    check(s.p.wait(timeout=10) == 1, "exit without shutdown: status 1")

    print("%d failures" % len(failures))
    return 1 if failures else 0


try:
    status = main()
except EOFError as e:
    print("FAIL: the server ended or gave no answer within the time:", e)
    status = 1
sys.exit(status)
