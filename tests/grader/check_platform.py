#!/usr/bin/env python3
"""Holds a grading platform's results.json against the fields the platform documents.

Usage: check_platform.py gradescope|prairielearn RESULTS KIND [CASES]

Every member must be one the platform reads, of the type and within the values
it reads; then the file must say what a submission of KIND (pass, fail,
compile, missing, broken, late) gets: for pass every case's point, for fail some
points and the failed case's expected (-) and got (+) lines, for compile the
reports once (and, on PrairieLearn, not gradable), for missing "missing" in
every case, for broken a score of 0 and the grader's failure in the output,
for late a score of 0 and that the grading was stopped at its time.
CASES is the number of cases of the exercises graded (not for broken).
"""
import json
import sys

platform, path, kind = sys.argv[1:4]
cases = int(sys.argv[4]) if len(sys.argv) > 4 else 0
problems = []


def fail(message):
    problems.append(message)


def members(where, obj, allowed, required):
    if not isinstance(obj, dict):
        fail(f"{where} is not an object")
        return False
    for key in obj:
        if key not in allowed:
            fail(f"{where} has {key!r}, which the platform does not read")
        elif not isinstance(obj[key], allowed[key]):
            fail(f"{where}.{key} is {obj[key]!r}, not of type {allowed[key]}")
    for key in required:
        if key not in obj:
            fail(f"{where} has no {key!r}")
    return not problems


NUMBER = (int, float)
GRADESCOPE = {"score": NUMBER, "execution_time": NUMBER, "output": str, "output_format": str,
              "test_output_format": str, "test_name_format": str, "visibility": str, "stdout_visibility": str,
              "extra_data": dict, "tests": list, "leaderboard": list}
GRADESCOPE_TEST = {"score": NUMBER, "max_score": NUMBER, "status": str, "name": str, "name_format": str,
                   "number": str, "output": str, "output_format": str, "tags": list, "visibility": str,
                   "extra_data": dict}
VISIBILITY = {"hidden", "after_due_date", "after_published", "visible"}
FORMATS = {"text", "html", "simple_format", "md", "ansi"}
PRAIRIELEARN = {"gradable": bool, "score": NUMBER, "message": str, "output": str, "images": list, "tests": list}
PRAIRIELEARN_TEST = {"name": str, "description": str, "points": NUMBER, "max_points": NUMBER, "message": str,
                     "output": str, "images": list}


def check_gradescope(r):
    if not members("results", r, GRADESCOPE, ["score", "output", "visibility", "stdout_visibility", "tests"]):
        return
    for key in ("visibility", "stdout_visibility"):
        if r[key] not in VISIBILITY:
            fail(f"{key} is {r[key]!r}")
    for key in ("output_format", "test_output_format"):
        if key in r and r[key] not in FORMATS:
            fail(f"{key} is {r[key]!r}")
    for i, t in enumerate(r["tests"]):
        if not members(f"tests[{i}]", t, GRADESCOPE_TEST, ["name", "score", "max_score", "output", "visibility"]):
            return
        if t["visibility"] not in VISIBILITY or t.get("status", "passed") not in ("passed", "failed"):
            fail(f"tests[{i}] is {t['visibility']!r}, {t.get('status')!r}")
        if not 0 <= t["score"] <= t["max_score"] or t["max_score"] != 1:
            fail(f"tests[{i}] scores {t['score']} of {t['max_score']}")
    scores = [t["score"] for t in r["tests"]]
    if r["score"] != sum(scores):
        fail(f"the score {r['score']} is not the sum of the tests' scores, {sum(scores)}")
    outputs = [t["output"] for t in r["tests"]]
    if kind in ("broken", "late"):
        said = "The grader failed" if kind == "broken" else "did not end within its time"
        if r["score"] != 0 or r["tests"] or said not in r["output"]:
            fail(f"a grading that {kind} gives {r}")
        return
    if len(r["tests"]) != cases:
        fail(f"{len(r['tests'])} tests for {cases} cases")
    expect(r["score"], cases, outputs, r["output"])


def check_prairielearn(r):
    if not members("results", r, PRAIRIELEARN, ["gradable", "score", "message", "tests"]):
        return
    if not 0 <= r["score"] <= 1:
        fail(f"the score {r['score']} is not in [0, 1]")
    for i, t in enumerate(r["tests"]):
        if not members(f"tests[{i}]", t, PRAIRIELEARN_TEST, ["name", "points", "max_points", "message", "output"]):
            return
        if not 0 <= t["points"] <= t["max_points"]:
            fail(f"tests[{i}] has {t['points']} of {t['max_points']} points")
    if kind in ("broken", "compile"):
        if r["gradable"] or r["score"] != 0 or r["tests"]:
            fail(f"a submission that cannot be graded gives {r}")
        if kind == "broken" and "The grader failed" not in r["message"]:
            fail(f"the message of a failed grading is {r['message']!r}")
        if kind == "compile" and r["message"].count("** Error") < 1:
            fail(f"the message of a program that does not compile is {r['message']!r}")
        return
    if not r["gradable"] or len(r["tests"]) != cases:
        fail(f"gradable {r['gradable']} with {len(r['tests'])} tests for {cases} cases")
    points = sum(t["points"] for t in r["tests"])
    if abs(r["score"] - points / cases) > 1e-9:
        fail(f"the score {r['score']} is not {points}/{cases}")
    expect(points, cases, [t["output"] for t in r["tests"]], r["message"])


def expect(points, total, outputs, overall):
    if kind == "pass" and (points != total or any(not o.startswith("pass ") for o in outputs)):
        fail(f"a passing program scores {points} of {total}")
    if kind == "fail":
        failed = [o for o in outputs if o.startswith("FAIL ")]
        if not 0 < points < total or not failed:
            fail(f"a failing program scores {points} of {total}")
        for o in failed:
            lines = o.splitlines()
            if not any(l.startswith("    -") for l in lines) or not any(l.startswith("    +") for l in lines):
                fail(f"a failed case's output holds no expected and got lines: {o!r}")
    if kind == "compile":
        failed = [o for o in outputs if o.startswith("FAIL ")]
        if not failed or any("does not compile" not in o for o in failed) or overall.count("** Error") < 1 or \
                any("** Error" in o for o in outputs):
            fail(f"the reports are not shown once, above the cases: {overall!r}, {outputs}")
    if kind == "missing" and (points != 0 or any("missing" not in o for o in outputs) or "missing" not in overall):
        fail(f"a missing program gives {points} points and {outputs}")


try:
    results = json.load(open(path, encoding="utf-8"))
except (OSError, ValueError) as e:
    fail(f"{path}: {e}")
else:
    (check_gradescope if platform == "gradescope" else check_prairielearn)(results)
for p in problems:
    print(f"FAIL: {platform} {kind}: {p}")
sys.exit(1 if problems else 0)
