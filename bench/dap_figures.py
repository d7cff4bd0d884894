#!/usr/bin/env python3
"""The debug adapter's figures: launch to the first stop on a 1,000-line
program, the cost per line of a run to a breakpoint past 1,000,000 lines
(beside the same run without the debugger, noDebug, and under tami), and the
adapter's memory with its history full. Not a test: figures for a note.
dap_figures.py TAMI_DAP TAMI [RUNS]"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ADAPTER, TAMI = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
RUNS = int(sys.argv[3]) if len(sys.argv) > 3 else 5
work = tempfile.mkdtemp(prefix="tami-dap-bench-")


class Session:
    def __init__(self):
        self.p = subprocess.Popen([ADAPTER], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=work)
        self.seq = 0

    def send(self, command, arguments=None):
        self.seq += 1
        body = json.dumps({"seq": self.seq, "type": "request", "command": command,
                           "arguments": arguments or {}}).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def read(self):
        length = 0
        while True:
            line = self.p.stdout.readline().strip()
            if not line:
                break
            if line.lower().startswith(b"content-length:"):
                length = int(line.split(b":")[1])
        return json.loads(self.p.stdout.read(length))

    def until(self, kind, name):
        while True:
            m = self.read()
            if m.get("type") == kind and (m.get("event") == name or m.get("command") == name):
                return m

    def memory_kb(self):
        with open("/proc/%d/status" % self.p.pid) as f:
            fields = dict(line.split(":", 1) for line in f)
        return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])

    def close(self):
        self.send("disconnect")
        self.p.wait()


def write(name, text):
    path = os.path.join(work, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def launch(program, breakpoints=(), **args):
    s = Session()
    s.send("initialize", {"adapterID": "tamrel"})
    s.until("response", "initialize")
    start = time.perf_counter()
    s.send("launch", dict(program=program, **args))
    s.until("event", "initialized")
    s.send("setBreakpoints", {"source": {"path": program}, "breakpoints": [{"line": b} for b in breakpoints]})
    s.until("response", "setBreakpoints")
    s.send("configurationDone")
    return s, start


# A 1,000-line program: main's lines, each an assignment and an output.
lines = ["rout main", "  def total: int <- 0"]
lines += ["  total <- total + %d" % k if k % 2 else '  _prim_cout str total & " "' for k in range(998)]
thousand = write("thousand.tam", "\n".join(lines) + "\n")
times = []
for _ in range(RUNS):
    s, start = launch(thousand, stopOnEntry=True)
    s.until("event", "stopped")
    times.append(time.perf_counter() - start)
    s.close()
print("launch to the first stop, 1,000 lines: median %.1f ms of %d" % (1000 * statistics.median(times), RUNS))

# 1,000,000 passes of a loop of two lines, then the line of the breakpoint:
# 2,000,000 steps before it.
loop = write("loop.tam", "rout main\n  def k: int <- 0\n  def s: int <- 0\n  loop k < 1000000\n"
                         "    s <- s + k\n    k <- k + 1\n  _prim_cout str s & nl\n")
steps = 3000001  # the loop's test and its two lines on each pass, and its last test


def to_breakpoint(**args):
    s, start = launch(loop, [7], **args)
    m = s.until("event", "stopped" if not args.get("noDebug") else "terminated")
    took = time.perf_counter() - start
    memory = s.memory_kb() if not args.get("noDebug") else None
    s.close()
    return took, memory


debugged = [to_breakpoint() for _ in range(RUNS)]
plain = [to_breakpoint(noDebug=True)[0] for _ in range(RUNS)]
console = []
for _ in range(RUNS):
    start = time.perf_counter()
    subprocess.run([TAMI, loop], stdout=subprocess.DEVNULL, check=True)
    console.append(time.perf_counter() - start)
d, n, c = (statistics.median(x) for x in ([t for t, _ in debugged], plain, console))
print("run to a breakpoint past %d steps: %.2f s, %.0f ns a step" % (steps, d, 1e9 * d / steps))
print("  the same run with noDebug: %.2f s, %.0f ns a step; under tami: %.3f s" % (n, 1e9 * n / steps, c))
rss, peak = debugged[-1][1]
print("adapter memory at that stop, history full (100,000 steps): %d kB resident, %d kB at most" % (rss, peak))

# The same with texts that change on every line, and a million-step history.
texts = write("texts.tam", "rout main\n  def k: int <- 0\n  def t: str <- \"\"\n  loop k < 1000000\n"
                           "    t <- \"line \" & str k & \" of a text that changes on every pass\"\n"
                           "    k <- k + 1\n  _prim_cout t & nl\n")
for history in (100000, 1000000):
    s, _ = launch(texts, [7], historySteps=history)
    s.until("event", "stopped")
    rss, peak = s.memory_kb()
    s.close()
    print("adapter memory, a str changing every step, history of %d steps: %d kB resident" % (history, rss))
