#!/usr/bin/env python3
"""A scripted session with the debug adapter, through the protocol as an
editor speaks it: breakpoints (moved, conditional, counted) in a recursive
routine, the calls and their values, next, stepIn, stepOut, a step back to
earlier values, a value set, typed input through the debug console, a run-time
report as an exception stop, and the whole output as output events.
session_test.py TAMI_DAP"""
import json
import os
import queue
import subprocess
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import framing  # noqa: E402

ADAPTER = sys.argv[1:]
HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


class Adapter:
    def __init__(self):
        self.p = subprocess.Popen([os.path.abspath(ADAPTER[0])] + ADAPTER[1:], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=HERE)
        self.messages = queue.Queue()
        self.seq = 0
        self.events = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            m = framing.receive(self.p.stdout)
            self.messages.put(m)
            if m is None:
                return

    def send_raw(self, body: bytes):
        framing.send(self.p.stdin, body)

    def next(self):
        m = self.messages.get(timeout=30)
        if m is None:
            raise EOFError("the adapter ended")
        if m.get("type") == "event":
            self.events.append(m)
        return m

    def request(self, command, arguments=None):
        self.seq += 1
        self.send_raw(json.dumps({"seq": self.seq, "type": "request", "command": command,
                                  "arguments": arguments or {}}).encode())
        while True:
            m = self.next()
            if m.get("type") == "response" and m.get("request_seq") == self.seq:
                return m

    def wait_event(self, name):
        for e in self.events:
            if e["event"] == name:
                self.events.remove(e)
                return e
        while True:
            m = self.next()
            if m.get("type") == "event" and m["event"] == name:
                self.events.remove(m)
                return m

    def output(self, category="stdout"):
        return "".join(e["body"]["output"] for e in self.events
                       if e["event"] == "output" and e["body"].get("category") == category)

    def start(self, program, breakpoints=None, **launch):
        r = self.request("initialize", {"adapterID": "tamrel", "linesStartAt1": True})
        check(r["success"] and r["body"]["supportsStepBack"], "initialize says what the adapter does")
        r = self.request("launch", dict(program=os.path.join(HERE, program), **launch))
        check(r["success"], "launch %s: %s" % (program, r.get("message")))
        self.wait_event("initialized")
        placed = None
        if breakpoints is not None:
            placed = self.request("setBreakpoints", {"source": {"path": os.path.join(HERE, program)},
                                                     "breakpoints": breakpoints})["body"]["breakpoints"]
        self.request("configurationDone")
        return placed

    def stop(self):
        return self.wait_event("stopped")["body"]

    def frames(self):
        return self.request("stackTrace", {"threadId": 1})["body"]["stackFrames"]

    def values(self, frame_id):
        scopes = self.request("scopes", {"frameId": frame_id})["body"]["scopes"]
        ref = scopes[0]["variablesReference"]
        vs = self.request("variables", {"variablesReference": ref})["body"]["variables"]
        return {v["name"]: v["value"] for v in vs}

    def where(self):
        f = self.frames()
        return (f[0]["name"], f[0]["line"], len(f))

    def finish(self):
        self.wait_event("terminated")
        self.request("disconnect")
        self.ended()

    def ended(self):
        check(self.p.wait(timeout=30) == 0, "the adapter ends cleanly after disconnect")


def recursion():
    a = Adapter()
    r = a.request("initialize", {"adapterID": "tamrel"})
    a.request("launch", {"program": os.path.join(HERE, "fact.tam")})
    a.wait_event("initialized")
    src = {"path": os.path.join(HERE, "fact.tam")}
    moved = a.request("setBreakpoints", {"source": src, "breakpoints": [{"line": 2}, {"line": 99}]})
    b = moved["body"]["breakpoints"]
    check(b[0]["verified"] and b[0]["line"] == 4 and "moved" in b[0]["message"], "a blank line's breakpoint moves on: %s" % b[0])
    check(not b[1]["verified"], "a breakpoint past the last line cannot hold")
    b = a.request("setBreakpoints", {"source": src, "breakpoints": [
        {"line": 5, "condition": "n = 1", "hitCondition": "3"}]})["body"]["breakpoints"]
    check(b[0]["verified"] and b[0]["line"] == 5, "the breakpoint of the test holds")
    a.request("configurationDone")
    s = a.stop()
    check(s["reason"] == "breakpoint", "the run stops at the breakpoint")
    f = a.frames()
    check([(x["name"], x["line"]) for x in f] == [("fact", 5), ("fact", 6), ("fact", 6), ("main", 12)],
          "the third hit is three calls deep: %s" % [(x["name"], x["line"]) for x in f])
    check([x.get("calledFrom", {}).get("line") for x in f] == [6, 6, 12, None],
          "each call says the line it was called from")
    check([a.values(x["id"]).get("n") for x in f[:3]] == ["1", "2", "3"], "each call has its own n")
    check(a.values(f[3]["id"]) == {"k": "3"}, "main's k from its save area")
    e = a.request("evaluate", {"expression": "n", "frameId": f[1]["id"], "context": "hover"})
    check(e["success"] and e["body"]["result"] == "2", "evaluate of a name in an outer call")
    check(not a.request("evaluate", {"expression": "nothing", "frameId": 1})["success"], "an unknown name fails")

    a.request("next")
    a.stop()
    check(a.where() == ("fact", 7, 3), "next returns to the caller's next line: %s" % (a.where(),))
    check(a.values(1) == {"n": "2", "smaller": "1"}, "the returned value is stored")
    a.request("stepOut")
    a.stop()
    check(a.where() == ("fact", 7, 2) and a.values(1) == {"n": "3", "smaller": "2"},
          "stepOut to the caller: %s" % (a.where(),))
    a.request("next")
    a.stop()
    check(a.where() == ("main", 13, 1) and a.values(1) == {"k": "3"}, "next over the end of the call: %s" % (a.where(),))
    check(a.output() == "fact 1 = 1\nfact 2 = 2\nfact 3 = 6\n", "the output so far came before the stop: %r" % a.output())
    a.request("next")
    a.stop()
    # The loop's test is a step on every pass, though its line record runs once.
    check(a.where() == ("main", 11, 1) and a.values(1) == {"k": "4"}, "next to the loop's test: %s" % (a.where(),))
    a.request("stepBack")
    a.stop()
    check(a.where() == ("main", 13, 1), "stepBack to the line before: %s" % (a.where(),))
    check(a.values(1) == {"k": "3"}, "with the earlier values: %s" % a.values(1))
    check(not a.request("setVariable", {"variablesReference": 100, "name": "k", "value": "5"})["success"],
          "no value is set back in the history")
    a.request("stepBack")
    a.stop()
    check(a.where() == ("main", 12, 1), "stepBack over a call: %s" % (a.where(),))
    run = a.request("variables", {"variablesReference": 2})["body"]["variables"]
    check(run[0]["value"] == "fact 1 = 1\nfact 2 = 2\n", "the output as it was then: %r" % run[0]["value"])
    s = a.request("next") and a.stop()
    check(s["reason"] == "breakpoint" and a.where() == ("fact", 5, 4),
          "a run through the history stops where the breakpoint stopped it: %s" % (a.where(),))
    a.request("setBreakpoints", {"source": src, "breakpoints": []})
    for goal in [("fact", 7, 3), ("fact", 7, 2), ("main", 13, 1)]:
        a.request("stepOut")
        a.stop()
        check(a.where() == goal, "stepOut through the history to %s: %s" % (goal, a.where()))
    a.request("next")
    a.stop()
    check(a.where() == ("main", 11, 1) and a.values(1) == {"k": "4"}, "next through the history to the live point")
    bad = a.request("setVariable", {"variablesReference": 100, "name": "k", "value": "\"x\""})
    check(not bad["success"] and "str" in bad["message"], "a str is not stored into an int")
    sv = a.request("setVariable", {"variablesReference": 100, "name": "k", "value": "2.7"})
    check(sv["success"] and sv["body"]["value"] == "2", "a rat stored into an int is truncated, as an assignment does")
    a.request("next")
    a.stop()
    check(a.where() == ("main", 12, 1), "the loop's test holds for the value set: %s" % (a.where(),))
    a.request("stepIn")
    a.stop()
    check(a.where() == ("fact", 4, 2), "stepIn enters the call at its first line: %s" % (a.where(),))
    a.request("continue")
    a.finish()
    check(a.output() == "fact 1 = 1\nfact 2 = 2\nfact 3 = 6\nfact 2 = 2\nfact 3 = 6\nfact 4 = 24\ndone\n",
          "the whole output as output events: %r" % a.output())
    check("came to its stop" in a.output("console"), "the end says how the run ended")


def typed_input():
    a = Adapter()
    a.start("ask.tam")
    while "Who are you? " not in a.output():
        a.next()
    check(a.request("threads")["body"]["threads"] == [{"id": 1, "name": "main"}], "threads while the run waits")
    check(a.request("pause", {"threadId": 1})["success"], "a pause while the program waits for input")
    while "waiting for input" not in a.output("console"):
        a.next()  # says the program may be waiting for input
    r = a.request("evaluate", {"expression": "Ann", "context": "repl"})
    check(r["success"], "a line typed in the console is the program's input")
    s = a.stop()
    check(s["reason"] == "pause" and a.where() == ("main", 5, 1), "the pause comes after the line is read: %s %s" % (s, a.where()))
    check(a.values(1) == {"name": "Ann"}, "the line read")
    a.request("continue")
    while "Hello, Ann!\n" not in a.output():
        a.next()
    a.request("evaluate", {"expression": "^D", "context": "repl"})
    a.finish()
    check(a.output() == "Who are you? Hello, Ann!\nthen: []\n", "then the end of input: %r" % a.output())


def include():
    """A breakpoint in an included file, and its frame named by a whole path."""
    a = Adapter()
    say = os.path.join(HERE, "lib", "say.tam")
    a.request("initialize", {"adapterID": "tamrel"})
    a.request("launch", {"program": "greet.tam", "cwd": HERE})  # the compile names its files relatively
    a.wait_event("initialized")
    placed = a.request("setBreakpoints", {"source": {"path": say}, "breakpoints": [{"line": 2}]})["body"]
    check(placed["breakpoints"][0]["verified"], "a breakpoint holds in an included file")
    a.request("configurationDone")
    a.stop()
    f = a.frames()
    check([(x["name"], x["line"], x["source"]["path"]) for x in f] ==
          [("say", 2, say), ("main", 4, os.path.join(HERE, "greet.tam"))], "the include's frame: %s" % f)
    a.request("continue")
    a.finish()
    check(a.output() == "hi\n", "its output")


def reverse():
    """reverseContinue goes back to where a breakpoint stopped the run."""
    a = Adapter()
    a.start("fact.tam", [{"line": 7}])
    a.stop()
    first = a.where()
    a.request("continue")
    a.stop()
    check(a.where() == ("fact", 7, 3), "the second stop, a call deeper: %s" % (a.where(),))
    a.request("reverseContinue")
    s = a.stop()
    check(s["reason"] == "breakpoint" and a.where() == first == ("fact", 7, 2) and
          a.values(1) == {"n": "2", "smaller": "1"}, "back at the first stop: %s" % (a.where(),))
    a.request("reverseContinue")
    s = a.stop()
    check("no earlier step" in s.get("description", "") and a.where() == ("main", 10, 1),
          "without a stop before it, back to the start of the history: %s" % (a.where(),))
    for stop in [first, ("fact", 7, 3)]:
        a.request("continue")
        a.stop()
        check(a.where() == stop, "continue through the history stops where the breakpoint did: %s" % (a.where(),))
    a.request("setBreakpoints", {"source": {"path": os.path.join(HERE, "fact.tam")}, "breakpoints": []})
    a.request("continue")
    a.finish()
    check(a.output() == "fact 1 = 1\nfact 2 = 2\nfact 3 = 6\nfact 4 = 24\ndone\n", "the run goes on")


def globals_and_log_points():
    """A log point prints instead of stopping; globals have their own scope."""
    a = Adapter()
    a.start("count.tam", [{"line": 4, "logMessage": "count is {count}, by {by}"}, {"line": 9}])
    a.stop()
    check(a.output("console").count("count is") == 2 and "count is 0, by 1\ncount is 1, by 2\n" in a.output("console"),
          "the log point's messages: %r" % a.output("console"))
    scopes = a.request("scopes", {"frameId": 1})["body"]["scopes"]
    ref = [x["variablesReference"] for x in scopes if x["name"] == "Globals"][0]
    vs = a.request("variables", {"variablesReference": ref})["body"]["variables"]
    check([(v["name"], v["value"], v["type"]) for v in vs] == [("count", "3", "int")], "the globals: %s" % vs)
    check(a.request("setVariable", {"variablesReference": ref, "name": "count", "value": "10"})["success"],
          "a global is set")
    a.request("continue")
    a.finish()
    check(a.output() == "10\n", "the run goes on with it: %r" % a.output())


def this_line():
    """The scope of the line just run: each part of it, in the order computed, as the console prints it."""
    a = Adapter()
    a.start("trap.tam", [{"line": 6}])
    a.stop()
    scopes = a.request("scopes", {"frameId": 1})["body"]["scopes"]
    ref = [x["variablesReference"] for x in scopes if x["name"] == "This line"][0]
    vs = a.request("variables", {"variablesReference": ref})["body"]["variables"]
    check([(v["name"], v["value"], v["type"]) for v in vs] ==
          [("3 and x", "1.000000", "rat"), ("x > (3 and x)", "0.000000", "rat"), ("(x > (3 and x)) < 10", "1.000000", "rat")],
          "the and trap, part by part: %s" % vs)
    a.request("next")
    a.stop()
    vs = a.request("variables", {"variablesReference": ref})["body"]["variables"]
    check([(v["name"], v["value"]) for v in vs] == [('"between" & nl', "between\n")], "the next line's one part: %s" % vs)
    a.request("stepBack")
    a.stop()
    vs = a.request("variables", {"variablesReference": ref})["body"]["variables"]
    check(vs == [], "a step back keeps no parts: %s" % vs)
    a.request("continue")
    a.finish()


def history_limit():
    """A step back goes no further than the ring holds, and says so."""
    a = Adapter()
    # The ring: fact(1)'s lines 4 and 5, then fact(2)'s line 7, where it stops.
    a.start("fact.tam", [{"line": 7}], historySteps=3)
    a.stop()
    lines = []
    for _ in range(3):
        a.request("stepBack")
        s = a.stop()
        lines.append(a.where()[1])
    check(lines == [7, 7, 7] and "no earlier step" in s.get("description", ""),
          "the ring's start is said: %s %s" % (lines, s))
    check(not a.request("setVariable", {"variablesReference": 100, "name": "k", "value": "1"})["success"],
          "nothing is set at an earlier step")
    a.request("terminate")
    a.finish()
    check("ended by the debugger" in a.output("console"), "terminate ends the run and says so")


def terminal():
    """Where the client runs a terminal, the relay joins it to the program."""
    a = Adapter()
    a.request("initialize", {"adapterID": "tamrel", "supportsRunInTerminalRequest": True})
    a.request("launch", {"program": os.path.join(HERE, "ask.tam"), "console": "integratedTerminal"})
    ask = None
    while ask is None:
        m = a.next()
        if m.get("type") == "request" and m.get("command") == "runInTerminal":
            ask = m
    args = ask["arguments"]
    check(args["kind"] == "integrated" and args["args"][1] == "--relay", "runInTerminal runs the relay: %s" % args)
    term = subprocess.Popen(args["args"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=args["cwd"])
    a.send_raw(json.dumps({"seq": 99, "type": "response", "request_seq": ask["seq"], "command": "runInTerminal",
                           "success": True, "body": {"processId": term.pid}}).encode())
    a.wait_event("initialized")
    a.request("configurationDone")
    shown, _ = term.communicate(b"Ann\n", timeout=30)
    check(shown == b"Who are you? Hello, Ann!\nthen: []\n", "the terminal shows the output and takes the input: %r" % shown)
    a.finish()
    check(a.output() == "", "no output events while a terminal shows it: %r" % a.output())


def exception():
    a = Adapter()
    a.start("divide.tam")
    s = a.stop()
    check(s["reason"] == "exception" and "R03" in s["text"], "R03 stops as an exception: %s" % s)
    check([(x["name"], x["line"]) for x in a.frames()] == [("share", 2), ("main", 6)], "at its line, in its call")
    info = a.request("exceptionInfo", {"threadId": 1})["body"]
    check(info["exceptionId"] == "R03" and "zero" in info["details"]["message"].lower(), "with its reports entry")
    check(a.output() == "each gets 5\n", "the output before the report")
    check("divide.tam:2) R03: Divide by zero attempted" in a.output("stderr"), "the report as the console prints it")
    a.request("continue")
    a.finish()
    check("** Fatal Error: Terminating program..." in a.output("stderr"), "the fatal end as the console prints it")
    check("R03" in a.output("console"), "the end names the report")


def robustness():
    a = Adapter()
    for raw in [b"", b"{", b"[]", b"null", b'{"type":"request"}', b'{"type":"request","command":7,"seq":"x"}',
                b'{"type":"request","command":"stackTrace","arguments":[1]}',
                b'{"type":"request","command":"setBreakpoints","arguments":{"source":1,"breakpoints":[{"line":"x"}]}}',
                b'{"type":"request","command":"evaluate","arguments":{"expression":5}}']:
        a.send_raw(raw)
    r = a.request("threads")
    check(r["success"] and r["body"]["threads"][0]["id"] == 1, "the adapter answers after malformed messages")
    check(not a.request("next")["success"], "a step without a run fails")
    r = a.request("launch", {"program": os.path.join(HERE, "wrong.tam")})
    check(not r["success"], "a program with compile reports does not run")
    check("F" in a.output("stderr") and "** Error" in a.output("stderr"), "its reports come as output: %r" % a.output("stderr"))
    a.request("disconnect")
    a.ended()


def evaluate():
    """An expression over the frame's names, as the console would print its value: the and trap's parts
    give what the scope of the line shows, in every context an editor asks in."""
    a = Adapter()
    a.start("trap.tam", [{"line": 6}])
    a.stop()
    scopes = a.request("scopes", {"frameId": 1})["body"]["scopes"]
    ref = [x["variablesReference"] for x in scopes if x["name"] == "This line"][0]
    parts = {v["name"]: (v["value"], v["type"]) for v in
             a.request("variables", {"variablesReference": ref})["body"]["variables"]}
    for text, context in [("x * 2 + 1", "repl"), ("3 and x", "watch"), ("x > (3 and x)", "hover"),
                          ("x > 3 and x < 10", "watch"), ("x", "hover")]:
        e = a.request("evaluate", {"expression": text, "frameId": 1, "context": context})
        got = (e["body"]["result"], e["body"]["type"]) if e["success"] else e.get("message")
        want = {"x * 2 + 1": ("3", "int"), "x": ("1", "int"),
                "x > 3 and x < 10": parts.get("(x > (3 and x)) < 10")}.get(text, parts.get(text))
        check(got == want, "evaluate %s (%s): %s, not %s" % (text, context, got, want))
    e = a.request("evaluate", {"expression": 'str (x * 2.5) & "!"', "frameId": 1})
    check(e["success"] and e["body"]["result"] == "2.5!" and e["body"]["type"] == "str",
          "a conversion and a text: %s" % e.get("body", e.get("message")))
    a.request("continue")
    a.finish()


def evaluate_refusals():
    """What cannot be evaluated without a side effect, or at all, is refused in the words of its report; the
    stopped run goes on as if nothing had been asked, and an outer call's locals are read from its save area."""
    a = Adapter()
    a.start("fact.tam", [{"line": 5, "condition": "n = 1", "hitCondition": "3"}])
    a.stop()
    f = a.frames()
    before = [a.values(x["id"]) for x in f]
    for text, wanted in [("fact(2) + 1", "the call of fact is not evaluated"),
                         ("smaller <- 5", "an assignment is not evaluated"),
                         ("_prim_cout n", "begins a statement"),
                         ("n +", "F09: Invalid expression"),
                         ('n & "a"', "F11"),
                         ("n + nothing", "F02: Undeclared identifier: nothing"),
                         ("n / 0", "R03: Divide by zero attempted"),
                         ("n mod (n - 1)", "R03: Divide by zero attempted"),
                         ("n n", "F06: Missing end-of-line"),
                         ("", "no expression")]:
        e = a.request("evaluate", {"expression": text, "frameId": f[0]["id"], "context": "watch"})
        check(not e["success"] and wanted in e.get("message", ""),
              "evaluate %r is refused (%s): %s" % (text, wanted, e.get("message", e.get("body"))))
    for frame, text, wanted in [(0, "n * 10", "10"), (1, "n * 10", "20"), (2, "n * 10 + 1", "31"),
                                (3, "k - 10", "-7")]:
        e = a.request("evaluate", {"expression": text, "frameId": f[frame]["id"], "context": "hover"})
        check(e["success"] and e["body"]["result"] == wanted,
              "evaluate %s in frame %d: %s" % (text, frame, e.get("body", e.get("message"))))
    check(not a.request("evaluate", {"expression": "k + 1", "frameId": f[0]["id"]})["success"],
          "main's k is no name of the innermost call")
    check([a.values(x["id"]) for x in f] == before, "the values are as they were: %s" % before)
    a.request("setBreakpoints", {"source": {"path": os.path.join(HERE, "fact.tam")}, "breakpoints": []})
    a.request("next")
    a.stop()
    check(a.where() == ("fact", 7, 3) and a.values(1) == {"n": "2", "smaller": "1"},
          "the run goes on from where it stopped: %s %s" % (a.where(), a.values(1)))
    e = a.request("evaluate", {"expression": "n * smaller + 40", "frameId": 1})
    check(e["success"] and e["body"]["result"] == "42", "and evaluates its new values: %s" % e.get("body"))
    a.request("continue")
    a.finish()
    check(a.output() == "fact 1 = 1\nfact 2 = 2\nfact 3 = 6\nfact 4 = 24\ndone\n",
          "the output is the program's own: %r" % a.output())
    check("R03" not in a.output("stderr"), "no report of an evaluation reaches the run's output")


def evaluate_at_a_report():
    """At a run-time report's stop the values can still be computed, and the report an evaluation meets is its
    own: the run's report and its end come once, as the console prints them."""
    a = Adapter()
    a.start("divide.tam")
    a.stop()
    e = a.request("evaluate", {"expression": "total / people", "frameId": 1, "context": "repl"})
    check(not e["success"] and e.get("message") == "R03: Divide by zero attempted",
          "the same report, as the evaluation's answer: %s" % e)
    e = a.request("evaluate", {"expression": "total * 2 + people", "frameId": 1, "context": "watch"})
    check(e["success"] and e["body"]["result"] == "20", "the values at the report: %s" % e.get("body", e))
    a.request("continue")
    a.finish()
    check(a.output("stderr").count("R03") == 1 and a.output("stderr").count("Fatal Error") == 1,
          "the run's report and end once: %r" % a.output("stderr"))


for test in (recursion, typed_input, include, reverse, globals_and_log_points, this_line, history_limit, terminal, exception, robustness,
             evaluate, evaluate_refusals, evaluate_at_a_report):
    try:
        test()
    except Exception as e:  # a lost answer or a timeout is a failure of that test
        check(False, "%s: %r" % (test.__name__, e))
if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("debug adapter session: passed")
