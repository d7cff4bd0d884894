#!/usr/bin/env python3
"""Times tami against lua5.4, luajit -joff and python3 on the kernels of this
folder and prints the figures as Markdown tables.

Every kernel exists as name.tam, name.lua and name.py with the same algorithm
and the same output. Each engine runs every kernel once to check its output
against tami's; then the engines take turns (A B C D E, A B C D E, ...) for
RUNS rounds, so that a change in the machine's load falls on all of them
alike. Each run's wall time comes from the clock around the child process and
the peak resident size of each engine from /usr/bin/time around the check run.

Environment: TAMI (the tami to measure, default build/tami of this tree),
RUNS (rounds, default 5), KERNELS (names separated by blanks, default all),
PYTHON (the python3 peer, default the interpreter running this script).
An engine that is not installed shows "-" with a note; an output that
differs from tami's fails the run.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TIMEOUT = 300  # seconds per run; nothing here takes a tenth of that
TIME = "/usr/bin/time"

# name: what it does (the Lua engines cannot run "deep": they overflow).
KERNELS = [
    ("fib", "recursive fibonacci of 35"),
    ("collatz", "collatz lengths, int loop with mod/div"),
    ("primes", "prime counting by trial division"),
    ("mandel", "mandelbrot on rat"),
    ("tak", "takeuchi function (3 parameters, deep calls)"),
    ("calls", "a 3-parameter routine with locals called very often"),
    ("palin", "palindromes: string building and comparison"),
    ("files", "file write and read-back"),
    ("print", "printing many numbers"),
    ("strops", "string operations"),
    ("deep", "one-million-deep recursion"),
]
LUA_OVERFLOWS = {"deep"}

ENGINES = ["tami -f", "tami", "lua5.4", "luajit -joff", "python3"]
LUAS = ("lua5.4", "luajit -joff")


class Failure(Exception):
    pass


def fail(message):
    print("bench: " + message, file=sys.stderr)


def timed(argv, cwd):
    """Seconds of one run with no output kept; fails on a bad end."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    watchdog = threading.Timer(TIMEOUT, child.kill)
    watchdog.start()
    try:
        code = child.wait()
    finally:
        watchdog.cancel()
    seconds = time.perf_counter() - start
    if code != 0:
        raise Failure("%s: exit status %d in a timed run" % (" ".join(argv), code))
    return seconds


def checked(argv, cwd):
    """Exit status, stdout, stderr and peak KB of one run whose output is kept.
    The peak comes from /usr/bin/time: a child forked from this script would
    count the script's own pages, which its exec replaces, as its peak."""
    meter = TIME if os.access(TIME, os.X_OK) else None
    with tempfile.NamedTemporaryFile("r", prefix="tami-bench-rss-") as rss:
        wrapped = [meter, "-f", "%M", "-o", rss.name] + argv if meter else argv
        child = subprocess.run(wrapped, cwd=cwd, stdin=subprocess.DEVNULL,
                               capture_output=True, timeout=TIMEOUT)
        lines = rss.read().split()
    kb = int(lines[-1]) if meter and lines and lines[-1].isdigit() else None
    return child.returncode, child.stdout, child.stderr, kb


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else None


def first_line(argv):
    try:
        done = subprocess.run(argv, capture_output=True, timeout=10, text=True)
    except (OSError, subprocess.TimeoutExpired):
        return "?"
    text = (done.stdout + done.stderr).strip().splitlines()
    return text[0] if text else "?"


def engine_commands(tami, notes):
    """The argv prefix of each engine, None for one that is not installed."""
    python = os.environ.get("PYTHON") or sys.executable
    found = {
        "tami -f": [tami, "-f"],
        "tami": [tami],
        "lua5.4": ["lua5.4"] if shutil.which("lua5.4") else None,
        "luajit -joff": ["luajit", "-joff"] if shutil.which("luajit") else None,
        "python3": [python] if shutil.which(python) else None,
    }
    for name, argv in found.items():
        if argv is None:
            notes.append("%s is not installed: its cells show -." % name)
    return found


def source(kernel, engine):
    ext = ".tam" if engine.startswith("tami") else ".lua" if engine in LUAS else ".py"
    return os.path.join(HERE, kernel + ext)


def describe(text, limit=200):
    text = text.decode("utf-8", "replace").strip()
    return text if len(text) <= limit else text[:limit] + "..."


def check_kernel(kernel, commands, cwd):
    """Runs every engine once: the engines whose output is tami's, with the
    peak KB of each."""
    code, expected, err, kb = checked(commands["tami"] + [source(kernel, "tami")], cwd)
    if err or not expected:
        raise Failure("%s: tami reports: %s" % (kernel, describe(err) or "no output"))
    peak = {"tami": kb}
    for engine in ENGINES:
        argv = commands[engine]
        if argv is None or engine == "tami":
            continue
        code, out, err, kb = checked(argv + [source(kernel, engine)], cwd)
        if kernel in LUA_OVERFLOWS and engine in LUAS and code != 0 and b"overflow" in err:
            continue
        # tami ends with status 0 also after a report, so a report is a failure.
        if code != 0 or out != expected or (engine.startswith("tami") and err):
            raise Failure("OUTPUT MISMATCH on %s: %s printed %r (exit %d, %s), tami printed %r"
                          % (kernel, engine, describe(out), code, describe(err) or "no report",
                             describe(expected)))
        peak[engine] = kb
    return peak


def measure(kernel, engines, commands, runs, cwd):
    """Median seconds per engine over interleaved rounds."""
    seconds = {e: [] for e in engines}
    for _ in range(runs):
        for engine in engines:
            seconds[engine].append(timed(commands[engine] + [source(kernel, engine)], cwd))
    return {e: median(v) for e, v in seconds.items()}


def cell(value, fmt):
    return "-" if value is None else fmt % value


def main():
    tami = os.path.abspath(os.environ.get("TAMI") or os.path.join(ROOT, "build", "tami"))
    if not os.access(tami, os.X_OK):
        fail("no tami executable at %s (make build, or set TAMI)" % tami)
        return 1
    try:
        runs = int(os.environ.get("RUNS") or 5)
    except ValueError:
        runs = 0
    if runs < 1:
        fail("RUNS must be a positive number")
        return 1
    known = [k for k, _ in KERNELS]
    chosen = (os.environ.get("KERNELS") or "").split() or known
    unknown = [k for k in chosen if k not in known]
    if unknown:
        fail("unknown kernel(s): %s (known: %s)" % (" ".join(unknown), " ".join(known)))
        return 1
    kernels = [(k, d) for k, d in KERNELS if k in chosen]

    notes = []
    commands = engine_commands(tami, notes)
    times, peaks, overflow = {}, {}, set()
    work = tempfile.mkdtemp(prefix="tami-bench-")
    try:
        for kernel, _ in kernels:
            print("bench: %s ..." % kernel, file=sys.stderr, flush=True)
            peaks[kernel] = check_kernel(kernel, commands, work)
            for engine in LUAS:
                if commands[engine] and engine not in peaks[kernel]:
                    overflow.add((kernel, engine))
            engines = [e for e in ENGINES if e in peaks[kernel]]
            times[kernel] = measure(kernel, engines, commands, runs, work)
        hello = startup(commands, runs, work)
    except Failure as failure:
        fail(str(failure))
        return 1
    except subprocess.TimeoutExpired as expired:
        fail("%s: no end after %d s" % (" ".join(expired.cmd), TIMEOUT))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if overflow:
        engines = sorted({e for _, e in overflow})
        notes.append("%s: %s with a stack overflow, so there is no Lua ratio."
                     % (", ".join(sorted({k for k, _ in overflow})),
                        " and ".join(engines) + (" stop" if len(engines) > 1 else " stops")))
    report(tami, runs, kernels, times, peaks, overflow, hello, commands, notes)
    return 0


def startup(commands, runs, cwd):
    """Median milliseconds and peak KB of a hello program per engine."""
    programs = {
        "tami": os.path.join(ROOT, "examples", "hello.tam"),
        "lua5.4": os.path.join(HERE, "hello.lua"),
        "luajit -joff": os.path.join(HERE, "hello.lua"),
        "python3": os.path.join(HERE, "hello.py"),
    }
    engines = [e for e in programs if commands[e]]
    peak = {}
    for engine in engines:
        code, out, err, peak[engine] = checked(commands[engine] + [programs[engine]], cwd)
        if code != 0 or out != b"Hello, world!\n":
            raise Failure("hello: %s printed %r" % (engine, describe(out + err)))
    seconds = {e: [] for e in engines}
    for _ in range(max(20, 4 * runs)):
        for engine in engines:
            seconds[engine].append(timed(commands[engine] + [programs[engine]], cwd))
    return {e: (median(seconds[e]) * 1000, peak[e]) for e in engines}


def report(tami, runs, kernels, times, peaks, overflow, hello, commands, notes):
    def get(table, kernel, engine):
        return table[kernel].get(engine)

    def ratio(kernel, top, bottom):
        a, b = get(times, kernel, top), get(times, kernel, bottom)
        return a / b if a and b else None

    ratios = [("tami -f", "lua5.4"), ("tami -f", "luajit -joff"), ("tami -f", "python3"),
              ("tami", "tami -f")]
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(l.split(":", 1)[1].strip() for l in info if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print("Measured %s UTC with bench/run.py: %d interleaved runs per engine and"
          " kernel, medians in seconds; %s, %d cores; tami `%s`."
          % (time.strftime("%Y-%m-%d %H:%M", time.gmtime()), runs, cpu, os.cpu_count() or 0,
             os.path.relpath(tami, ROOT) if tami.startswith(ROOT) else tami))
    versions = []
    for engine, argv in (("lua5.4", ["lua5.4", "-v"]), ("luajit", ["luajit", "-v"]),
                         ("python3", (commands["python3"] or ["python3"]) + ["--version"])):
        if shutil.which(argv[0]):
            versions.append(first_line(argv))
    if versions:
        print("Peers: " + "; ".join(versions) + ".")
    print()
    print("| kernel | tami -f | tami | lua5.4 | luajit -joff | python3 |"
          " -f / lua5.4 | -f / luajit -joff | -f / python3 | tami / -f |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for kernel, what in kernels:
        cells = []
        for engine in ENGINES:
            if (kernel, engine) in overflow:
                cells.append("overflow")
            else:
                cells.append(cell(get(times, kernel, engine), "%.2f"))
        cells += [cell(ratio(kernel, a, b), "%.2f") for a, b in ratios]
        print("| %s (%s) | %s |" % (kernel, what, " | ".join(cells)))
    means = []
    for a, b in ratios:
        values = [r for r in (ratio(k, a, b) for k, _ in kernels) if r]
        g = geomean(values)
        means.append("-" if g is None else "%.2f (%d)" % (g, len(values)))
    print("| geometric mean (kernels) | | | | | | %s |" % " | ".join(means))
    print()
    print("Peak memory (maximum resident size of the check run, MB):")
    print()
    print("| kernel | tami -f | tami | lua5.4 | luajit -joff | python3 |")
    print("|---|---:|---:|---:|---:|---:|")
    for kernel, _ in kernels:
        cells = []
        for engine in ENGINES:
            kb = get(peaks, kernel, engine)
            cells.append("overflow" if (kernel, engine) in overflow else
                         cell(kb / 1024 if kb else None, "%.1f"))
        print("| %s | %s |" % (kernel, " | ".join(cells)))
    print()
    print("Start-up on hello (examples/hello.tam, bench/hello.lua, bench/hello.py), median of %d"
          " interleaved runs:" % max(20, 4 * runs))
    print()
    print("| engine | ms | MB |")
    print("|---|---:|---:|")
    for engine in ("tami", "lua5.4", "luajit -joff", "python3"):
        ms, kb = hello.get(engine, (None, None))
        mb = kb / 1024 if kb else None
        print("| %s | %s | %s |" % (engine, cell(ms, "%.1f"), cell(mb, "%.1f")))
    if notes:
        print()
        for note in notes:
            print("- " + note)
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
