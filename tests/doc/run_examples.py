#!/usr/bin/env python3
"""Runs the examples of a Markdown document through tami and compares results.

An example is a run of fenced blocks, told apart by their info strings:

  ```tamrel [NAME]     a source file (default prog.tam); the first one is the
                       program that runs unless an args block says otherwise
  ```data NAME         another file written beside it before the run
  ```generate NAME     a Python program whose output is written as the file
                       NAME: for a source too long to print (thousands of lines)
  ```stdin             standard input (default: none)
  ```args              the command line, one argument per line (default: the
                       first source's name without .tam)
  ```output            exact standard output
  ```output regex      standard output must match the expression as a whole
  ```stderr            exact standard error
  ```file NAME         exact contents of a file the run must leave behind

Inputs come first, results after them; an input block after a result block,
or a heading, starts the next example. A result that is not given must be
empty: a program shown without a stderr block must run without a report.
Blocks marked text or sh are prose and not run; any other mark is a mistake.

With --reports, the document is the page of report codes: every code of the
message catalogue must have a "## CODE" heading whose entry quotes its exact
text, and every example under a heading must produce a report with that code.

TAMI_DOC_BLESS=1 rewrites the exact result blocks from what the run printed.
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

SOURCE_KINDS = {"tamrel", "data", "generate", "stdin", "args"}
RESULT_KINDS = {"output", "stderr", "file"}
PROSE_KINDS = {"text", "sh"}
FENCE = re.compile(r"^```(.*)$")
HEADING = re.compile(r"^(#+)\s+(.*?)\s*$")


class Block:
    def __init__(self, kind, arg, start, end, body):
        self.kind, self.arg, self.start, self.end, self.body = kind, arg, start, end, body


class Example:
    def __init__(self, heading):
        self.heading = heading
        self.blocks = []

    def has_results(self):
        return any(b.kind in RESULT_KINDS for b in self.blocks)

    def line(self):
        return self.blocks[0].start + 1


def parse(lines, problems):
    """The examples of the document, each with the heading it stands under."""
    examples, current, heading = [], None, ""
    i = 0
    while i < len(lines):
        h = HEADING.match(lines[i])
        if h:
            heading, current = h.group(2), None
            i += 1
            continue
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        info = m.group(1).split(None, 1)
        kind = info[0] if info else ""
        arg = info[1].strip() if len(info) > 1 else ""
        start = i
        i += 1
        while i < len(lines) and lines[i] != "```":
            i += 1
        if i == len(lines):
            problems.append(f"line {start + 1}: block never closed")
            break
        body = "".join(line + "\n" for line in lines[start + 1:i])
        block = Block(kind, arg, start, i, body)
        i += 1
        if kind in PROSE_KINDS:
            continue
        if kind not in SOURCE_KINDS | RESULT_KINDS:
            problems.append(f"line {start + 1}: unknown block kind {kind!r} (use text for prose)")
            continue
        if kind in ("data", "generate", "file") and not arg:
            problems.append(f"line {start + 1}: a {kind} block needs a file name")
            continue
        if current is None or (kind in SOURCE_KINDS and current.has_results()):
            current = Example(heading)
            examples.append(current)
        current.blocks.append(block)
    return examples


def run(tami, example):
    """Runs one example; returns (stdout, stderr, {file: contents or None})."""
    sources = [b for b in example.blocks if b.kind in ("tamrel", "generate")]
    with tempfile.TemporaryDirectory() as work:
        for b in example.blocks:
            if b.kind in ("tamrel", "data", "generate"):
                path = os.path.join(work, b.arg or "prog.tam")
                os.makedirs(os.path.dirname(path), exist_ok=True)
                text = b.body
                if b.kind == "generate":
                    text = subprocess.run([sys.executable, "-c", b.body], capture_output=True,
                                          text=True, check=True).stdout
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(text)
        args_blocks = [b for b in example.blocks if b.kind == "args"]
        if args_blocks:
            args = args_blocks[0].body.splitlines()
        else:
            name = sources[0].arg or "prog.tam"
            args = [name[:-4] if name.endswith(".tam") else name]
        stdin = "".join(b.body for b in example.blocks if b.kind == "stdin")
        command = shlex.split(os.environ.get("TAMI_WRAP", "")) + [tami] + args
        try:
            done = subprocess.run(command, cwd=work, input=stdin.encode(), capture_output=True,
                                  timeout=float(os.environ.get("TAMI_TIMEOUT", "60")))
        except subprocess.TimeoutExpired:
            return None, "timed out\n", {}, 0
        files = {}
        for b in example.blocks:
            if b.kind == "file":
                path = os.path.join(work, b.arg)
                files[b.arg] = open(path, encoding="utf-8", errors="replace").read() \
                    if os.path.isfile(path) else None
        return (done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace"),
                files, done.returncode)


def check(example, result, code):
    """The differences between what the example shows and what ran; empty when it matches."""
    stdout, stderr, files, status = result
    if stdout is None:
        return ["the run timed out"]
    faults = []
    if status != 0:
        faults.append(f"exit status {status}, expected 0")
    shown = {"output": None, "stderr": None}
    for b in example.blocks:
        if b.kind == "output":
            shown["output"] = b
            if b.arg == "regex":
                if not re.fullmatch(b.body[:-1], stdout):  # the fence's own line end
                    faults.append(f"standard output does not match the expression:\n{stdout}")
            elif b.body != stdout:
                faults.append(f"standard output differs; it was:\n{stdout}")
        elif b.kind == "stderr":
            shown["stderr"] = b
            if b.body != stderr:
                faults.append(f"standard error differs; it was:\n{stderr}")
        elif b.kind == "file":
            if files.get(b.arg) is None:
                faults.append(f"the run left no file {b.arg}")
            elif files[b.arg] != b.body:
                faults.append(f"file {b.arg} differs; it was:\n{files[b.arg]}")
    if shown["output"] is None and stdout:
        faults.append(f"the example shows no output, but the run printed:\n{stdout}")
    if shown["stderr"] is None and stderr:
        faults.append(f"the example shows no report, but the run wrote:\n{stderr}")
    if code and not re.search(r"\b" + re.escape(code) + ":", stderr):
        faults.append(f"the example stands under {code} but reports no {code}")
    return faults


def bless(lines, example, result):
    """Replaces the exact result blocks of the example by what ran (bottom up)."""
    stdout, stderr, files, _ = result
    for b in sorted(example.blocks, key=lambda b: -b.start):
        new = {"output": stdout if b.arg != "regex" else None, "stderr": stderr,
               "file": files.get(b.arg)}.get(b.kind)
        if b.kind in RESULT_KINDS and new is not None:
            lines[b.start + 1:b.end] = new.splitlines()


CODE = re.compile(r'"((?:F|FX|I|P|R)\d+[a-z]?): ([^"]*)"')


def catalogue(messages_h):
    """Every report code with its texts, from the message catalogue."""
    codes = {}
    for code, text in CODE.findall(open(messages_h, encoding="utf-8").read()):
        codes.setdefault(code, []).append(f"{code}: {text}")
    return codes


def check_reports_page(lines, examples, codes):
    faults = []
    entries, current = {}, None
    for line in lines:
        h = HEADING.match(line)
        if h and len(h.group(1)) == 2:
            current = h.group(2)
            entries[current] = []
        elif current is not None:
            entries[current].append(line)
    for code, texts in codes.items():
        if code not in entries:
            faults.append(f"no entry '## {code}'")
            continue
        body = "\n".join(entries[code])
        for text in texts:
            if text.replace('\\"', '"') not in body:
                faults.append(f"entry {code} does not quote its text {text!r}")
        produced = any(e.heading == code for e in examples)
        if not produced and "cannot be produced" not in body:
            faults.append(f"entry {code} has no program and does not say why it cannot be produced")
    for heading in entries:
        if re.fullmatch(r"[A-Z]+\d+[a-z]?", heading) and heading not in codes:
            faults.append(f"entry '## {heading}' is no code of the catalogue")
    return faults


def main(argv):
    if len(argv) < 3:
        print("usage: run_examples.py TAMI DOCUMENT.md [--reports MESSAGES_H]", file=sys.stderr)
        return 2
    tami, doc = os.path.abspath(argv[1]), argv[2]
    codes = catalogue(argv[4]) if len(argv) > 4 and argv[3] == "--reports" else None
    lines = open(doc, encoding="utf-8").read().split("\n")
    problems = []
    examples = parse(lines, problems)
    blessing = os.environ.get("TAMI_DOC_BLESS") == "1"
    failed = 0
    for example in reversed(examples):  # bottom up, so blessing keeps earlier line numbers
        where = f"{doc}:{example.line()} ({example.heading})"
        if not any(b.kind in ("tamrel", "generate") for b in example.blocks) \
                or not example.has_results():
            problems.append(f"{where}: an example needs a tamrel block and a result block")
            continue
        result = run(tami, example)
        if blessing:
            bless(lines, example, result)
            continue
        code = example.heading if codes is not None and example.heading in codes else None
        faults = check(example, result, code)
        if faults:
            failed += 1
            print(f"FAIL {where}")
            for fault in faults:
                print("  " + fault.replace("\n", "\n    "))
    if blessing:
        open(doc, "w", encoding="utf-8").write("\n".join(lines))
        print(f"blessed {len(examples)} examples of {doc}")
        return 0
    if codes is not None:
        problems += check_reports_page(lines, examples, codes)
    for p in problems:
        print(f"PROBLEM {p}")
    print(f"{len(examples)} examples, {failed} failed, {len(problems)} problems")
    return 1 if failed or problems or not examples else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
