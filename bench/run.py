#!/usr/bin/env python3
"""Times tami, with its native tier and in the interpreter build, against
lua5.4, luajit with and without its JIT compiler, python3 and C compiled with
gcc -O2 on the kernels of this folder and prints the figures as Markdown
tables.

Every kernel exists as name.tam, name.lua, name.py and name.c with the same
algorithm and the same output. The C versions are compiled once per
invocation into a temporary folder, outside the timings. Each engine runs
every kernel once to check its output against tami's (the native build
without -f); then the engines take turns (A B C ..., A B C ..., ...) for RUNS
rounds, so that a change in the machine's load falls on all of them alike.
Each run's wall time comes from the clock around the child process and the
peak resident size of each engine from /usr/bin/time around the check run.

Environment: TAMI (the tami to measure as the native build, default
build/tami of this tree), TAMI_INTERP (the interpreter build, default
build-interp/tami), RUNS (rounds, default 5), KERNELS (names separated by
blanks, default all), PYTHON (the python3 peer, default the interpreter
running this script). An engine that is not installed (or an interpreter
build that is not there) shows "-" with a note; an output that differs from
tami's fails the run.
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

# name: what it does (the Lua engines, the JIT too, cannot run "deep": they overflow).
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

ENGINES = ["tami -f", "tami", "interp -f", "interp", "lua5.4", "luajit -joff", "luajit",
           "python3", "C -O2"]
TAMIS = ("tami -f", "tami", "interp -f", "interp")
LUAS = ("lua5.4", "luajit -joff", "luajit")
REFERENCE = "tami"
C = "C -O2"
GCC = ["gcc", "-O2", "-pthread", "-I", HERE]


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


class Engines:
    """The argv of every engine on a kernel; an engine that is not installed
    has no prefix (None)."""

    def __init__(self, tami, interp, cdir, notes):
        python = os.environ.get("PYTHON") or sys.executable
        self.cdir = cdir
        self.prefix = {
            "tami -f": [tami, "-f"],
            "tami": [tami],
            "interp -f": [interp, "-f"] if interp else None,
            "interp": [interp] if interp else None,
            "lua5.4": ["lua5.4"] if shutil.which("lua5.4") else None,
            "luajit -joff": ["luajit", "-joff"] if shutil.which("luajit") else None,
            "luajit": ["luajit"] if shutil.which("luajit") else None,
            "python3": [python] if shutil.which(python) else None,
            C: [] if cdir else None,
        }
        for name in ("lua5.4", "luajit", "python3"):
            if self.prefix[name] is None:
                notes.append("%s is not installed: its cells show -." % name)

    def have(self, engine):
        return self.prefix[engine] is not None

    def argv(self, engine, kernel):
        if engine == C:
            return [os.path.join(self.cdir, kernel)]
        if engine in TAMIS:
            folder = os.path.join(ROOT, "examples") if kernel == "hello" else HERE
            program = os.path.join(folder, kernel + ".tam")
        else:
            program = os.path.join(HERE, kernel + (".lua" if engine in LUAS else ".py"))
        return self.prefix[engine] + [program]


def compile_c(names, work, notes):
    """The folder of the C kernels compiled with gcc -O2, None without gcc."""
    if not shutil.which(GCC[0]):
        notes.append("gcc is not installed: the %s cells show -." % C)
        return None
    print("bench: compiling the C versions ...", file=sys.stderr, flush=True)
    cdir = os.path.join(work, "c")
    os.mkdir(cdir)
    for name in names:
        done = subprocess.run(GCC + ["-o", os.path.join(cdir, name),
                                     os.path.join(HERE, name + ".c")],
                              capture_output=True, timeout=TIMEOUT)
        if done.returncode != 0:
            raise Failure("%s.c: gcc -O2 failed: %s" % (name, describe(done.stderr)))
    return cdir


def interp_build(notes):
    """The interpreter build's tami, None with a note when the default one
    has not been built."""
    given = os.environ.get("TAMI_INTERP")
    path = os.path.abspath(given or os.path.join(ROOT, "build-interp", "tami"))
    if os.access(path, os.X_OK):
        return path
    if given:
        raise Failure("no tami executable at %s (TAMI_INTERP)" % path)
    notes.append("no interpreter build at %s (make bench builds it, or set TAMI_INTERP):"
                 " the interp cells show -." % os.path.relpath(path, ROOT))
    return None


def describe(text, limit=200):
    text = text.decode("utf-8", "replace").strip()
    return text if len(text) <= limit else text[:limit] + "..."


def check_kernel(kernel, engines, cwd):
    """Runs every engine once: the engines whose output is tami's, with the
    peak KB of each."""
    code, expected, err, kb = checked(engines.argv(REFERENCE, kernel), cwd)
    if err or not expected:
        raise Failure("%s: tami reports: %s" % (kernel, describe(err) or "no output"))
    peak = {REFERENCE: kb}
    for engine in ENGINES:
        if not engines.have(engine) or engine == REFERENCE:
            continue
        code, out, err, kb = checked(engines.argv(engine, kernel), cwd)
        if kernel in LUA_OVERFLOWS and engine in LUAS and code != 0 and b"overflow" in err:
            continue
        # tami ends with status 0 also after a report, so a report is a failure.
        if code != 0 or out != expected or (engine in TAMIS and err):
            raise Failure("OUTPUT MISMATCH on %s: %s printed %r (exit %d, %s), tami printed %r"
                          % (kernel, engine, describe(out), code, describe(err) or "no report",
                             describe(expected)))
        peak[engine] = kb
    return peak


def measure(kernel, chosen, engines, runs, cwd):
    """Median seconds per engine over interleaved rounds."""
    seconds = {e: [] for e in chosen}
    for _ in range(runs):
        for engine in chosen:
            seconds[engine].append(timed(engines.argv(engine, kernel), cwd))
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
    times, peaks, overflow = {}, {}, set()
    work = tempfile.mkdtemp(prefix="tami-bench-")
    try:
        interp = interp_build(notes)
        cdir = compile_c([k for k, _ in kernels] + ["hello"], work, notes)
        engines = Engines(tami, interp, cdir, notes)
        for kernel, _ in kernels:
            print("bench: %s ..." % kernel, file=sys.stderr, flush=True)
            peaks[kernel] = check_kernel(kernel, engines, work)
            for engine in LUAS:
                if engines.have(engine) and engine not in peaks[kernel]:
                    overflow.add((kernel, engine))
            ran = [e for e in ENGINES if e in peaks[kernel]]
            times[kernel] = measure(kernel, ran, engines, runs, work)
        hello = startup(engines, runs, work)
    except Failure as failure:
        fail(str(failure))
        return 1
    except subprocess.TimeoutExpired as expired:
        fail("%s: no end after %d s" % (" ".join(expired.cmd), TIMEOUT))
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if overflow:
        stopped = [e for e in LUAS if any((k, e) in overflow for k, _ in kernels)]
        names = ", ".join(stopped[:-1]) + " and " + stopped[-1] if len(stopped) > 1 else stopped[0]
        notes.append("%s: %s with a stack overflow, so there is no Lua ratio."
                     % (", ".join(sorted({k for k, _ in overflow})),
                        names + (" stop" if len(stopped) > 1 else " stops")))
    report(tami, interp, runs, kernels, times, peaks, overflow, hello, engines, notes)
    return 0


STARTUP = ["tami", "interp", "lua5.4", "luajit -joff", "luajit", "python3", C]


def startup(engines, runs, cwd):
    """Median milliseconds and peak KB of a hello program per engine."""
    chosen = [e for e in STARTUP if engines.have(e)]
    peak = {}
    for engine in chosen:
        code, out, err, peak[engine] = checked(engines.argv(engine, "hello"), cwd)
        if code != 0 or out != b"Hello, world!\n" or err:
            raise Failure("hello: %s printed %r" % (engine, describe(out + err)))
    seconds = {e: [] for e in chosen}
    for _ in range(startup_rounds(runs)):
        for engine in chosen:
            seconds[engine].append(timed(engines.argv(engine, "hello"), cwd))
    return {e: (median(seconds[e]) * 1000, peak[e]) for e in chosen}


def startup_rounds(runs):
    return max(20, 4 * runs)


# (numerator, denominator, column heading) of the ratio table.
RATIOS = [
    ("tami -f", "interp -f", "-f / interp -f"),
    ("tami", "interp", "tami / interp"),
    ("tami -f", "luajit -joff", "-f / luajit -joff"),
    ("tami -f", "luajit", "-f / luajit"),
    ("tami -f", C, "-f / C"),
    ("tami -f", "lua5.4", "-f / lua5.4"),
    ("tami -f", "python3", "-f / python3"),
    ("tami", "tami -f", "tami / -f"),
]


def row(cells):
    print("| " + " | ".join(cells) + " |")


def heading(first, columns):
    row([first] + list(columns))
    print("|---|" + "---:|" * len(columns))


def shown(path):
    return os.path.relpath(path, ROOT) if path.startswith(ROOT + os.sep) else path


def report(tami, interp, runs, kernels, times, peaks, overflow, hello, engines, notes):
    def get(table, kernel, engine):
        return table[kernel].get(engine)

    def ratio(kernel, top, bottom):
        a, b = get(times, kernel, top), get(times, kernel, bottom)
        return a / b if a and b else None

    cpu = "?"
    try:
        with open("/proc/cpuinfo") as info:
            cpu = next(l.split(":", 1)[1].strip() for l in info if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print("Measured %s UTC with bench/run.py: %d interleaved runs per engine and"
          " kernel, medians in seconds; %s, %d cores; tami `%s`, interp `%s`."
          % (time.strftime("%Y-%m-%d %H:%M", time.gmtime()), runs, cpu, os.cpu_count() or 0,
             shown(tami), shown(interp) if interp else "-"))
    versions = []
    for argv in (["lua5.4", "-v"], ["luajit", "-v"],
                 (engines.prefix["python3"] or ["python3"]) + ["--version"], ["gcc", "--version"]):
        if shutil.which(argv[0]):
            versions.append(first_line(argv))
    if versions:
        print("Peers: " + "; ".join(versions) + ".")
    print()
    heading("kernel", ENGINES)
    for kernel, what in kernels:
        cells = []
        for engine in ENGINES:
            if (kernel, engine) in overflow:
                cells.append("overflow")
            else:
                cells.append(cell(get(times, kernel, engine), "%.2f"))
        row(["%s (%s)" % (kernel, what)] + cells)
    print()
    print("Ratios of those medians, the first engine's time over the second's (below 1: the first is faster):")
    print()
    heading("kernel", [label for _, _, label in RATIOS])
    for kernel, _ in kernels:
        row([kernel] + [cell(ratio(kernel, a, b), "%.2f") for a, b, _ in RATIOS])
    means = []
    for a, b, _ in RATIOS:
        values = [r for r in (ratio(k, a, b) for k, _ in kernels) if r]
        g = geomean(values)
        means.append("-" if g is None else "%.2f (%d)" % (g, len(values)))
    row(["geometric mean (kernels)"] + means)
    print()
    print("Peak memory (maximum resident size of the check run, MB):")
    print()
    heading("kernel", ENGINES)
    for kernel, _ in kernels:
        cells = []
        for engine in ENGINES:
            kb = get(peaks, kernel, engine)
            cells.append("overflow" if (kernel, engine) in overflow else
                         cell(kb / 1024 if kb else None, "%.1f"))
        row([kernel] + cells)
    print()
    print("Start-up on hello (examples/hello.tam, bench/hello.lua, bench/hello.py,"
          " bench/hello.c), median of %d interleaved runs:" % startup_rounds(runs))
    print()
    heading("engine", ["ms", "MB"])
    for engine in STARTUP:
        ms, kb = hello.get(engine, (None, None))
        mb = kb / 1024 if kb else None
        row([engine, cell(ms, "%.1f"), cell(mb, "%.1f")])
    if notes:
        print()
        for note in notes:
            print("- " + note)
    sys.stdout.flush()


if __name__ == "__main__":
    sys.exit(main())
