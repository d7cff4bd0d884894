#!/usr/bin/env python3
"""Holds every file of a tami-grade folder against the console checker.

Usage: check_results.py OUT KIT CLASS TAMI_CHECK TAP_JSON

For every learner of CLASS (a folder per learner) and every exercise of KIT,
tami-check runs the learner's program and prints its verdict per case; the
grader's verdicts.json must give the same verdict and the same lines (paths
aside, and the output a stopped program printed, which the grader leaves
out). results.csv, junit.xml (read by Python's XML parser) and results.tap
(read by tap-parser, whose reading is TAP_JSON) must each say the same.
"""
import concurrent.futures
import csv
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

out, kit, klass, tami_check, tap_json = (os.path.abspath(a) for a in sys.argv[1:6])
problems = []


def fail(message):
    problems.append(message)


record = json.load(open(os.path.join(out, "verdicts.json"), encoding="utf-8"))
exercises = [e["name"] for e in record["exercises"]]


def console(learner, exercise):
    """The checker's lines per case, or the compile failure's lines."""
    program = os.path.join(klass, learner, exercise + ".tam")
    run = subprocess.run([tami_check, program, os.path.join(kit, exercise)], capture_output=True, text=True)
    lines = run.stdout.replace(os.path.join(klass, learner) + "/", "").splitlines()
    lines = [line for line in lines if not line.startswith("note: ")]
    cases, current = {}, None
    for line in lines[:-1]:
        if line.startswith("pass ") or line.startswith("FAIL "):
            name = line[5:].split(": ", 1)[0] if line.startswith("FAIL ") else line[5:]
            current = cases.setdefault(name, [])
        if current is not None:
            current.append(line)
    return run.returncode, lines, cases


def shown(lines):
    """A case's lines without its replay line, whose paths differ by design."""
    return [line for line in lines if not line.startswith("    replay: ")]


def check_learner(learner):
    for e in learner["exercises"]:
        program = os.path.join(klass, learner["id"], e["name"] + ".tam")
        if not os.path.exists(program):
            if any(c["verdict"] != "missing" for c in e["cases"]):
                fail(f"{learner['id']}/{e['name']}: no program, yet a case is not missing")
            continue
        status, lines, cases = console(learner["id"], e["name"])
        compiled = not (len(lines) > 1 and lines[0] == "FAIL the program does not compile:")
        for c in e["cases"]:
            where = f"{learner['id']}/{e['name']}/{c['name']}"
            if not compiled:
                if c["verdict"] != "compile" or c["lines"][1:len(lines) - 1] != lines[1:-1]:
                    fail(f"{where}: the checker does not compile it, the grader says {c['verdict']}")
                continue
            theirs = cases.get(c["name"])
            if theirs is None:
                fail(f"{where}: the checker printed nothing for it")
                continue
            passed = theirs == ["pass " + c["name"]]
            if passed != (c["verdict"] == "pass"):
                fail(f"{where}: the checker says {theirs[0]!r}, the grader {c['verdict']}")
            elif not passed and c.get("end") == "timedOut":
                if theirs[0] != c["lines"][0]:
                    fail(f"{where}: the time-out reads {c['lines'][0]!r}, not {theirs[0]!r}")
            elif not passed and shown(theirs) != shown(c["lines"]):
                fail(f"{where}: the lines differ:\n  checker {shown(theirs)}\n  grader  {shown(c['lines'])}")
        if status != (0 if all(c["verdict"] == "pass" for c in e["cases"]) else 1):
            fail(f"{learner['id']}/{e['name']}: the checker's status is {status}")


def check_csv():
    rows = list(csv.reader(open(os.path.join(out, "results.csv"), encoding="utf-8", newline="")))
    header = ["id"] + [f"{e} {what}" for e in exercises for what in ("passed", "cases")]
    if rows[0] != header:
        fail(f"results.csv: the header is {rows[0]}")
    want = [[l["id"]] + [str(n) for e in l["exercises"]
                         for n in (sum(c["verdict"] == "pass" for c in e["cases"]), len(e["cases"]))]
            for l in record["learners"]]
    if rows[1:] != want:
        fail(f"results.csv: the rows are {rows[1:]}, not {want}")
    if [r[0] for r in rows[1:]] != sorted(r[0] for r in rows[1:]):
        fail("results.csv: the learners are not sorted by id")


def check_junit():
    root = ET.parse(os.path.join(out, "junit.xml")).getroot()
    suites = root.findall("testsuite")
    if [s.get("name") for s in suites] != [l["id"] for l in record["learners"]]:
        fail("junit.xml: the test suites are not the learners")
    for suite, learner in zip(suites, record["learners"]):
        cases = [(e["name"], c) for e in learner["exercises"] for c in e["cases"]]
        found = suite.findall("testcase")
        if len(found) != len(cases) or int(suite.get("failures")) != sum(not c["verdict"] == "pass" for _, c in cases):
            fail(f"junit.xml: {learner['id']} has {len(found)} test cases")
            continue
        for element, (exercise, c) in zip(found, cases):
            failure = element.find("failure")
            if (element.get("classname"), element.get("name")) != (exercise, c["name"]):
                fail(f"junit.xml: {element.get('classname')}/{element.get('name')} stands for {exercise}/{c['name']}")
            elif (failure is None) != (c["verdict"] == "pass"):
                fail(f"junit.xml: {learner['id']}/{exercise}/{c['name']} passed in one file only")
            elif failure is not None and failure.text != "".join(line + "\n" for line in c["lines"]):
                fail(f"junit.xml: the failure of {learner['id']}/{exercise}/{c['name']} is {failure.text!r}")


def check_tap():
    tap = json.load(open(tap_json, encoding="utf-8"))
    if tap["tests"] is None:  # no TAP reader on this machine: said by the caller
        return
    if tap["version"] != 14 or tap["failures"]:
        fail(f"results.tap: version {tap['version']}, parse failures {tap['failures']}")
    if [t["name"] for t in tap["tests"]] != [l["id"] for l in record["learners"]]:
        fail("results.tap: the subtests are not the learners")
    for test, learner in zip(tap["tests"], record["learners"]):
        cases = [(e["name"], c) for e in learner["exercises"] for c in e["cases"]]
        children = test["children"] or []
        if test["ok"] != all(c["verdict"] == "pass" for _, c in cases) or len(children) != len(cases):
            fail(f"results.tap: {learner['id']} is ok={test['ok']} with {len(children)} test points")
            continue
        for point, (exercise, c) in zip(children, cases):
            if point["name"] != f"{exercise}/{c['name']}" or point["ok"] != (c["verdict"] == "pass"):
                fail(f"results.tap: {point['name']} ok={point['ok']} stands for {exercise}/{c['name']}")
            elif not point["ok"]:
                data = point["diag"]["data"]
                diff = c.get("diff", {"expected": [], "got": []})
                if point["diag"]["message"] != c["problem"] or data["lines"] != c["lines"] or \
                        data.get("expected", []) != diff["expected"] or data.get("got", []) != diff["got"]:
                    fail(f"results.tap: the diagnostics of {learner['id']}/{point['name']} are {point['diag']}")


# The checker's runs go four at a time: each waits mostly on its programs.
with concurrent.futures.ThreadPoolExecutor(4) as pool:
    list(pool.map(check_learner, record["learners"]))
check_csv()
check_junit()
check_tap()
for p in problems:
    print("FAIL:", p)
sys.exit(1 if problems else 0)
