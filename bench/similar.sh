#!/usr/bin/env bash
# tami-grade similar over a class of LEARNERS (300) learners, each with all ten
# exercises of the kit, on CORES (4) processors, timed by farm-bench (the
# median of five runs). Each learner's program is the reference solution with
# its names changed and a few lines of its own added or left out (every tenth
# learner hands in the starter), so no two are the same bytes; every
# twentieth learner copies the one before, disguised.
# Usage: bench/similar.sh [TAMI_GRADE]; LEARNERS=, CORES= as wanted.
# Not a test: the figure goes in bench/README.md and the issue's note.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
grade=${1:-$root/build/tami-grade}
learners=${LEARNERS:-300}
cores=${CORES:-4}
kit=$root/exercises
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$kit" "$work/class" "$learners" << 'PY'
import os, random, re, sys
kit, out, learners = sys.argv[1], sys.argv[2], int(sys.argv[3])
names = sorted(d for d in os.listdir(kit) if d[:2].isdigit())
keywords = set("or and def int rat str pop mod file goto cond loop push rout const return nl main".split())
def disguise(text, rng, tag):
    def rename(m):
        word = m.group(0)
        return word if word in keywords or word.startswith("_prim") else word + tag
    lines = re.sub(r'"[^"\n]*"', lambda m: m.group(0), text).split("\n")
    lines = [re.sub(r"\b[A-Za-z_][A-Za-z0-9_]*\b", rename, l) if '"' not in l else l for l in lines]
    for _ in range(rng.randint(0, 3)):
        at = rng.randrange(1, len(lines))
        indent = re.match(r" *", lines[at]).group(0) or "  "
        lines.insert(at, f"{indent}def extra{rng.randint(0, 99)}: int <- {rng.randint(0, 9)}  {{ mine }}")
    return "\n".join(lines)
for l in range(learners):
    rng = random.Random(l)
    folder = os.path.join(out, f"learner{l:03d}")
    os.makedirs(folder)
    for name in names:
        source = os.path.join(kit, name, "starter.tam") if l % 10 == 9 else os.path.join(kit, "solutions", name + ".tam")
        text = open(source).read()
        if l % 20 == 19:  # a copy of the learner before, disguised once more
            text = open(os.path.join(out, f"learner{l - 1:03d}", name + ".tam")).read()
        open(os.path.join(folder, name + ".tam"), "w").write(disguise(text, rng, f"x{l}"))
PY
echo "tami-grade similar: $learners learners x $(ls "$kit" | grep -c '^[0-9]') exercises on $cores cores"
pins=$(seq -s, 0 $((cores - 1)))
farm-bench -n 5 --pin "$pins" -- "$grade" similar "$work/class" --kit "$kit" --out "$work/out"
"$grade" similar "$work/class" --kit "$kit" --out "$work/out" | sed 's/^/  /'
echo "  similar.csv: $(($(wc -l < "$work/out/similar.csv") - 1)) pairs; similar.html: $(wc -c < "$work/out/similar.html") bytes"
