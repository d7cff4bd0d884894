#!/usr/bin/env python3
"""The folders under src/ include one another one way only: no folder reaches
itself through its includes. A lower folder that must call a higher one does
it through a registration (err_setHandOver, re_setTier, re_setRecorder).
Prints the circle it finds; exits 1 then."""
import os
import re
import sys

src = os.path.join(sys.argv[1] if len(sys.argv) > 1 else '.', 'src')
folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
includes = {f: {} for f in folders}  # folder -> included folder -> a file that includes it
for folder in folders:
    for dirpath, _, names in os.walk(os.path.join(src, folder)):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, errors='replace') as f:
                for m in re.finditer(r'^#include "([a-z_0-9]+)/', f.read(), re.M):
                    target = m.group(1)
                    if target != folder and target in includes:
                        includes[folder].setdefault(target, os.path.relpath(path, src))


def circle_from(start):
    # depth-first, returns a path back to start or None
    stack = [(start, [start])]
    seen = set()
    while stack:
        at, path = stack.pop()
        for nxt in includes[at]:
            if nxt == start:
                return path + [start]
            if nxt not in seen:
                seen.add(nxt)
                stack.append((nxt, path + [nxt]))
    return None


failed = False
for folder in folders:
    circle = circle_from(folder)
    if circle:
        steps = [f'{a} -> {b} ({includes[a][b]})' for a, b in zip(circle, circle[1:])]
        print('a circle of includes: ' + ', '.join(steps))
        failed = True
        break
sys.exit(1 if failed else 0)
