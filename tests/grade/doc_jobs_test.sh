#!/usr/bin/env bash
# The job runners' files of doc/teaching.md, run on this machine: the
# commands of the Kubernetes Indexed Job (each pod's, with its
# JOB_COMPLETION_INDEX, then the merge's) and the Slurm array's scripts (each
# task's, with its SLURM_ARRAY_TASK_ID, then the merge's), over a small class
# in a folder standing for the shared volume. Each merged folder must be the
# folder one run over the whole class writes, byte for byte.
# Usage: doc_jobs_test.sh SOURCE_DIR TAMI TAMI_GRADE
set -u
src=$1
export TAMI=$2 CHECK_TIMEOUT=1
doc=$src/doc/teaching.md
failed=0
fail() { echo "FAIL: $*"; failed=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
ln -s "$3" "$work/bin/tami-grade"
export PATH="$work/bin:$PATH" TMPDIR=$work

block() {  # INFO: the lines of the fenced block whose info string is INFO
  awk -v info="$1" '$0 == "```" info {inside = 1; next} inside && /^```/ {exit} inside {print}' "$doc"
}
class() {  # FOLDER: the shared folder, with the kit and a class of three
  mkdir -p "$1/submissions"
  cp -R "$src/exercises" "$1/kit"
  rm -rf "$1/kit/solutions"
  for learner in ann bob carl; do cp -R "$src/tests/grade/class/$learner" "$1/submissions/"; done
}

class "$work/whole"
tami-grade "$work/whole/kit" "$work/whole/submissions" --out "$work/whole/results" > /dev/null

# Kubernetes: the args of the two Jobs, with the volume at a folder of ours.
class "$work/k8s"
commands=$(block "yaml grade-class.yaml" | sed -n 's/^ *args: \["\(.*\)"\]$/\1/p' | sed "s|/class|$work/k8s|g")
[ "$(printf '%s\n' "$commands" | wc -l)" = 2 ] || fail "the manifest has no two commands: $commands"
grade=$(printf '%s\n' "$commands" | head -n 1)
merge=$(printf '%s\n' "$commands" | tail -n 1)
for index in 0 1 2; do
  JOB_COMPLETION_INDEX=$index sh -c "$grade" > /dev/null || fail "pod $index of the Indexed Job fails"
done
sh -c "$merge" > /dev/null
[ $? -le 1 ] || fail "the merge Job fails"
diff -r "$work/whole/results" "$work/k8s/results" > /dev/null || fail "the Indexed Job's results differ from one run"

# Slurm: the array's script once per task, then the merge's.
class "$work/slurm"
block "sh grade-array.sh" > "$work/grade-array.sh"
block "sh grade-merge.sh" > "$work/grade-merge.sh"
for task in 0 1 2; do
  CLASS=$work/slurm SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_MIN=0 SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=2 \
    sh "$work/grade-array.sh" > /dev/null
  [ $? -le 1 ] || fail "task $task of the Slurm array fails"
done
CLASS=$work/slurm sh "$work/grade-merge.sh" > /dev/null
[ $? -le 1 ] || fail "the Slurm merge fails"
diff -r "$work/whole/results" "$work/slurm/results" > /dev/null || fail "the Slurm array's results differ from one run"

[ "$failed" = 0 ] && echo "the Kubernetes and Slurm files of doc/teaching.md merge into one run's results"
exit $failed
