#!/usr/bin/env python3
"""Runs random well-typed programs through two builds of tami and compares
what they print, byte for byte: the native tier against the interpreter.

    tiers.py NATIVE_TAMI INTERP_TAMI [--seconds S | --count N] [--seed N] [--jobs J] [--keep DIR]

Each program mixes what the tier translates and where it could go wrong:
ints and rats in many variables at once (more than there are registers),
loops on counters with constant and variable steps, bounds changed inside
the loop, gotos forward, backward and into a loop's body, recursion with
int and rat parameters and results, int overflow at the edges, division by
zero (a report), and output of every value. Every program runs in
both builds with `-f` and with line records; stdout, stderr and the exit
status of each pair must be equal. A
divergent program is kept in DIR (default ./tiers-divergent) and the
script exits 1. Standard library only.
"""
import argparse
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile
import time

EDGES = [0, 1, -1, 2, 3, 7, 10, 100, 46340, 65536, 2147483647, -2147483647, 2147483646, 1000000]
RATS = ["0.0", "1.0", "0.5", "-1.5", "2.25", "1000000.0", "0.001", "3.0", "-0.75"]


class Gen:
    def __init__(self, rnd):
        self.r = rnd
        self.labels = 0

    def label(self):
        self.labels += 1
        return "l%d" % self.labels

    # ---- expressions: every one parenthesised, so its type is known ----
    def int_expr(self, ints, rats, depth=0):
        r = self.r
        if depth > 3 or r.random() < 0.3:
            if ints and r.random() < 0.7:
                return r.choice(ints)
            return str(r.choice(EDGES))
        k = r.random()
        if k < 0.55:
            op = r.choice(["+", "-", "*", "+", "-", "/", "mod"])
            return "(%s %s %s)" % (self.int_expr(ints, rats, depth + 1), op, self.int_expr(ints, rats, depth + 1))
        if k < 0.65:
            return "(-%s)" % self.int_expr(ints, rats, depth + 1)
        if k < 0.75 and rats:
            return "(int %s)" % self.rat_expr(ints, rats, depth + 1)
        if k < 0.8:
            return "(%s ^ %d)" % (self.int_expr(ints, rats, depth + 1), r.randint(-1, 3))
        return self.int_expr(ints, rats, depth + 1)

    def rat_expr(self, ints, rats, depth=0):
        r = self.r
        if depth > 3 or r.random() < 0.3:
            if rats and r.random() < 0.7:
                return r.choice(rats)
            return r.choice(RATS)
        k = r.random()
        if k < 0.4:
            op = r.choice(["+", "-", "*", "/"])
            left = self.rat_expr(ints, rats, depth + 1) if r.random() < 0.7 else self.int_expr(ints, rats, depth + 1)
            return "(%s %s %s)" % (left, op, self.rat_expr(ints, rats, depth + 1))
        if k < 0.6:
            return "(%s)" % self.test(ints, rats, depth + 1)
        if k < 0.7:
            return "(rat %s)" % self.int_expr(ints, rats, depth + 1)
        if k < 0.8:
            return "(-%s)" % self.rat_expr(ints, rats, depth + 1)
        return self.rat_expr(ints, rats, depth + 1)

    def test(self, ints, rats, depth=0):
        r = self.r
        op = r.choice(["=", "<>", "<", ">", "<=", ">=", "and", "or"])
        pick = lambda: self.int_expr(ints, rats, depth + 1) if r.random() < 0.6 else self.rat_expr(ints, rats, depth + 1)
        return "%s %s %s" % (pick(), op, pick())

    # ---- statements ----
    def out(self, ints, rats, ind):
        v = self.r.choice(ints + rats) if (ints or rats) and self.r.random() < 0.6 else None
        if v is None:
            v = self.int_expr(ints, rats) if self.r.random() < 0.5 else self.rat_expr(ints, rats)
        return ["%s_prim_cout str %s & \" \"" % (ind, v)]

    def assign(self, ints, rats, ind, routines):
        r = self.r
        # A loop's counter and bound and a routine's depth are read, never
        # assigned, so that every loop and every recursion ends.
        ints_set = [v for v in ints if v[0] not in "ibd"]
        if ints_set and (not rats or r.random() < 0.6):
            target = r.choice(ints_set)
            value = self.call(ints, rats, routines, "int") if routines and r.random() < 0.2 else self.int_expr(ints, rats)
        elif rats:
            target = r.choice(rats)
            value = self.call(ints, rats, routines, "rat") if routines and r.random() < 0.2 else self.rat_expr(ints, rats)
        else:
            return self.out(ints, rats, ind)
        return ["%s%s <- %s" % (ind, target, value)]

    def call(self, ints, rats, routines, want):
        r = self.r
        fits = [x for x in routines if x[1] == want]
        if not fits:
            return self.int_expr(ints, rats) if want == "int" else self.rat_expr(ints, rats)
        name, _, params = r.choice(fits)
        args = []
        for i, p in enumerate(params):
            if i == 0:
                args.append(str(r.randint(0, 4)))  # the depth bound
            else:
                args.append(self.int_expr(ints, rats, 2) if p == "int" else self.rat_expr(ints, rats, 2))
        return "%s(%s)" % (name, ", ".join(args))

    def block(self, ints, rats, ind, routines, depth, budget):
        lines = []
        for _ in range(self.r.randint(1, 4)):
            if budget[0] <= 0:
                break
            budget[0] -= 1
            k = self.r.random()
            if k < 0.35:
                lines += self.assign(ints, rats, ind, routines)
            elif k < 0.5:
                lines += self.out(ints, rats, ind)
            elif k < 0.65 and depth < 3:
                lines += self.counted_loop(ints, rats, ind, routines, depth, budget)
            elif k < 0.78 and depth < 3:
                lines.append("%scond %s" % (ind, self.test(ints, rats)))
                lines += self.block(ints, rats, ind + "  ", routines, depth + 1, budget)
            elif k < 0.86:
                lab = self.label()
                lines.append("%scond %s" % (ind, self.test(ints, rats)))
                lines.append("%s  goto %s" % (ind, lab))
                lines += self.block(ints, rats, ind, routines, depth + 1, budget)
                lines.append("%s#%s" % (ind, lab))
            else:
                lines += self.out(ints, rats, ind)
        return lines or ["%s_prim_cout \".\"" % ind]

    def counted_loop(self, ints, rats, ind, routines, depth, budget):
        r = self.r
        i = "i%d_%d" % (depth, r.randint(0, 999))
        start = r.choice([0, 1, 2147483640, -2147483646, 5])
        step = r.choice(["1", "2", "3", "-1"])
        if start > 0 and step != "-1":
            bound = start + r.randint(0, 12)
        elif step == "-1":
            bound = start - r.randint(0, 12)
        else:
            bound = start + r.randint(0, 20)
        # A bound the counter can step past without leaving the int's range,
        # so that every loop ends.
        bound = max(min(bound, 2147483647 - int(step)), -2147483647)
        cmp_ = "<=" if step != "-1" else ">="
        lines = ["%sdef %s: int <- %d" % (ind, i, start)]
        b = None
        if r.random() < 0.3:
            b = "b%d_%d" % (depth, r.randint(0, 999))
            lines.append("%sdef %s: int <- %d" % (ind, b, bound))
        top = self.label() if r.random() < 0.2 else None
        if top:
            lines.append("%sgoto %s" % (ind, top))  # enters the body from outside
        lines.append("%sloop %s %s %s" % (ind, i, cmp_, b or bound))
        inner = ints + [i] + ([b] if b else [])
        body = self.block(inner, rats, ind + "  ", routines, depth + 1, budget)
        if top:
            body = ["%s  #%s" % (ind, top)] + body
        if b and r.random() < 0.5:
            body.append("%s  %s <- %s - 1" % (ind, b, b) if step != "-1" else "%s  %s <- %s + 1" % (ind, b, b))
        # The step, last, so that the counter moves whatever the body did.
        body.append("%s  %s <- %s + %s" % (ind, i, i, step) if step != "-1" else "%s  %s <- %s - 1" % (ind, i, i))
        lines += body
        return lines

    def variables(self, count, int_share, int_prefix, rat_prefix, ints, rats):
        """count definitions with a first value each, added to ints and rats."""
        lines = []
        for j in range(count):
            if self.r.random() < int_share:
                v = "%s%d" % (int_prefix, j)
                lines.append("  def %s: int <- %s" % (v, self.r.choice(EDGES)))
                ints.append(v)
            else:
                v = "%s%d" % (rat_prefix, j)
                lines.append("  def %s: rat <- %s" % (v, self.r.choice(RATS)))
                rats.append(v)
        return lines

    def routine(self, name, result, params, routines):
        r = self.r
        ints = [p for p, t in params if t == "int"]
        rats = [p for p, t in params if t == "rat"]
        head = "rout %s: %s (%s)" % (name, result, ", ".join("%s: %s" % pt for pt in params))
        lines = [head] + self.variables(r.randint(0, 9), 0.55, "n", "q", ints, rats)
        depth = params[0][0]
        lines.append("  cond %s <= 0" % depth)
        lines.append("    return %s" % (self.int_expr(ints, rats, 2) if result == "int" else self.rat_expr(ints, rats, 2)))
        budget = [r.randint(3, 10)]
        lines += self.block(ints, rats, "  ", routines, 1, budget)
        # Recursion on a smaller depth, once or twice.
        for _ in range(r.randint(0, 2)):
            args = ["%s - 1" % depth] + [self.int_expr(ints, rats, 2) if t == "int" else self.rat_expr(ints, rats, 2) for _, t in params[1:]]
            call = "%s(%s)" % (name, ", ".join(args))
            if result == "int":
                tgt = r.choice([x for x in ints if x != depth] or [None])
                if tgt:
                    lines.append("  %s <- %s + %s" % (tgt, tgt, call))
            else:
                tgt = r.choice(rats or [None])
                if tgt:
                    lines.append("  %s <- %s + %s" % (tgt, tgt, call))
        lines.append("  return %s" % (self.int_expr(ints, rats) if result == "int" else self.rat_expr(ints, rats)))
        return lines

    def program(self):
        r = self.r
        routines = []
        text = []
        for k in range(r.randint(0, 3)):
            name = "f%d" % k
            result = r.choice(["int", "rat"])
            params = [("d", "int")] + [("p%d" % j, r.choice(["int", "rat"])) for j in range(r.randint(0, 4))]
            text += self.routine(name, result, params, routines) + [""]
            routines.append((name, result, [t for _, t in params]))
        text.append("rout main")
        ints, rats = [], []
        text += self.variables(r.randint(1, 12), 0.5, "m", "s", ints, rats)
        text += self.block(ints, rats, "  ", routines, 0, [r.randint(5, 25)])
        for v in ints + rats:
            text.append("  _prim_cout str %s & \" \"" % v)
        text.append("  _prim_cout nl")
        return "\n".join(text) + "\n"


def run(cmd, cwd):
    try:
        p = subprocess.run(cmd, cwd=cwd, capture_output=True, timeout=10)
        return (p.returncode, p.stdout, p.stderr)
    except subprocess.TimeoutExpired:
        return None


def trial(job):
    """One program, from its own seed, through the four runs: (seed, source,
    timed out, compiled, equal)."""
    native, interp, seed = job
    src = Gen(random.Random(seed)).program()
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "prog.tam"), "w") as f:
            f.write(src)
        results = [run([t] + mode + ["prog"], tmp) for mode in (["-f"], []) for t in (native, interp)]
    if all(x is None for x in results):
        return seed, src, True, False, True
    if any(x is None for x in results):
        return seed, src, True, False, False  # one build ends where the other does not
    first = results[3][2].split(b"\n")[0]
    compiled = not (first.startswith(b"** Error (prog.tam:") and b") F" in first)
    return seed, src, False, compiled, results[0] == results[1] and results[2] == results[3]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("native")
    ap.add_argument("interp")
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--count", type=int, default=None, help="run this many programs (then --seconds is not read)")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--keep", default="tiers-divergent")
    a = ap.parse_args()
    # The programs run in scratch folders of their own.
    a.native, a.interp = os.path.abspath(a.native), os.path.abspath(a.interp)
    seed = a.seed if a.seed is not None else int(time.time())
    end = time.time() + a.seconds
    runs = compiled = diverged = timeouts = 0

    def jobs():
        k = 0
        while (k < a.count) if a.count is not None else (time.time() < end):
            yield (a.native, a.interp, seed * 1000003 + k)
            k += 1

    with multiprocessing.Pool(a.jobs) as pool:
        for one, src, timed_out, did_compile, equal in pool.imap_unordered(trial, jobs()):
            runs += 1
            timeouts += timed_out
            compiled += did_compile
            if not equal:
                diverged += 1
                os.makedirs(a.keep, exist_ok=True)
                path = os.path.join(a.keep, "prog%d.tam" % one)
                with open(path, "w") as f:
                    f.write(src)
                print("tiers: divergence kept in %s" % path, file=sys.stderr)
    print("tiers: seed %d, %d programs (%d compiled), %d timed out, %d divergent" % (seed, runs, compiled, timeouts, diverged))
    return 1 if diverged else 0


if __name__ == "__main__":
    sys.exit(main())
