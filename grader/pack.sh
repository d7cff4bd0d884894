#!/bin/sh
# Packs what a grading platform runs, from the static programs of a native
# build and the exercises of the kit (never its solutions):
#   pack.sh linux BUILD OUT                  OUT/tami-linux.zip: bin/ (tami,
#       tami-check, tami-grade), the kit, the examples, doc/, README.md and
#       the GitHub Classroom workflow, grader/github-classroom.yml
#   pack.sh gradescope BUILD OUT EXERCISE... OUT/gradescope-autograder.zip:
#       setup.sh and run_autograder at its top, bin/, exercises/ of those named
#   pack.sh prairielearn BUILD OUT EXERCISE  OUT/prairielearn/: the course's
#       serverFilesCourse/tami/ (the entry script and bin/) and the question
#       questions/EXERCISE/ (info.json, question.html, tests/EXERCISE/)
# The exercises are those of exercises/, or of the kit KIT names.
set -e
kind=$1 build=$2 out=$3
shift 3
root=$(cd "$(dirname "$0")/.." && pwd)
grader=$root/grader
# The kit the exercises come from: the shipped one, or KIT, a teacher's own.
kit=${KIT:-$root/exercises}
# The zip holds three static programs; past this it would no longer be a quick
# upload. A test's sanitized programs (GRADER_ANY_LINK) are many times larger
# and never uploaded: their zip is not held to it.
max_zip_bytes=5000000

die() { echo "pack.sh: $*" >&2; exit 1; }

programs() {  # FOLDER: the three programs, stripped, in FOLDER
  mkdir -p "$1"
  for program in tami tami-check tami-grade; do
    [ -x "$build/$program" ] || die "$build/$program is not built"
    if [ -z "${GRADER_ANY_LINK:-}" ] && file "$build/$program" 2> /dev/null | grep -q 'dynamically linked'; then
      die "$build/$program is not static: the platforms' images may lack its libraries"
    fi
    strip -o "$1/$program" "$build/$program" 2> /dev/null || cp "$build/$program" "$1/$program"
    chmod 755 "$1/$program"
  done
}

exercise() {  # NAME FOLDER: the kit's exercise NAME copied into FOLDER/NAME
  [ -n "$1" ] && [ "$1" != solutions ] && [ -d "$kit/$1/cases" ] ||
    die "no exercise $1 in $kit (an exercise is a folder of the kit that holds cases/)"
  mkdir -p "$2"
  cp -R "$kit/$1" "$2/"
}

cases_of() {  # FOLDER: how many cases its exercises hold
  find "$1" -mindepth 3 -maxdepth 3 -path '*/cases/*' -type d | wc -l | tr -d ' '
}

zip_folder() {  # FOLDER ZIP: the folder's contents at the zip's top
  rm -f "$2"
  (cd "$1" && cmake -E tar cf "$2" --format=zip -- *)
  bytes=$(wc -c < "$2" | tr -d ' ')
  [ -n "${GRADER_ANY_LINK:-}" ] || [ "$bytes" -lt "$max_zip_bytes" ] || die "$2 is $bytes bytes, not under $max_zip_bytes"
  echo "$2: $bytes bytes"
}

html() {  # FILE: its text escaped for HTML, and for the mustache templates of PrairieLearn
  sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/{/\&#123;/g' -e 's/}/\&#125;/g' "$1"
}

uuid() {  # TEXT: a UUID that follows from TEXT, so that a rebuilt question keeps its own
  printf '%s' "$1" | md5sum | sed -E 's/^(.{8})(.{4}).(.{3}).(.{3})(.{12}).*/\1-\2-4\3-8\4-\5/'
}

mkdir -p "$out"
out=$(cd "$out" && pwd)
case $kind in
  linux)
    stage=$out/tami-linux
    rm -rf "$stage"
    programs "$stage/bin"
    cp "$root/README.md" "$stage/"
    for folder in doc examples exercises; do cp -R "$root/$folder" "$stage/"; done
    rm -rf "$stage/exercises/solutions"
    mkdir -p "$stage/grader"
    cp "$grader/github-classroom.yml" "$stage/grader/"
    zip_folder "$stage" "$out/tami-linux.zip"
    ;;
  gradescope)
    [ $# -gt 0 ] || die "name the exercises: make grader-gradescope EXERCISES=\"03-fizzbuzz ...\""
    stage=$out/gradescope
    rm -rf "$stage"
    programs "$stage/bin"
    for name in "$@"; do exercise "$name" "$stage/exercises"; done
    cp "$grader/grade.sh" "$grader/gradescope/setup.sh" "$grader/gradescope/run_autograder" "$stage/"
    chmod 755 "$stage/setup.sh" "$stage/run_autograder"
    zip_folder "$stage" "$out/gradescope-autograder.zip"
    echo "$(cases_of "$stage/exercises") cases, a point each: give the assignment that many autograder points"
    ;;
  prairielearn)
    [ $# = 1 ] || die "name one exercise: make grader-prairielearn EXERCISE=03-fizzbuzz"
    stage=$out/prairielearn
    grader_dir=$stage/serverFilesCourse/tami
    question=$stage/questions/$1
    rm -rf "$grader_dir" "$question"
    programs "$grader_dir/bin"
    cp "$grader/grade.sh" "$grader/prairielearn/run_autograder" "$grader_dir/"
    chmod 755 "$grader_dir/run_autograder"
    exercise "$1" "$question/tests"
    [ ! -f "$question/tests/$1/starter.tam" ] || cp "$question/tests/$1/starter.tam" "$question/"
    sed -e "s|@UUID@|$(uuid "tami question $1")|" -e "s|@EXERCISE@|$1|g" "$grader/prairielearn/info.json.in" \
      > "$question/info.json"
    {
      sed -n '1,/@STATEMENT@/p' "$grader/prairielearn/question.html.in" | sed '$d'
      html "$question/tests/$1/README.md"
      sed -n '/@STATEMENT@/,$p' "$grader/prairielearn/question.html.in" | sed '1d'
    } | sed -e "s|@EXERCISE@|$1|g" -e "s|@STARTER@|$([ -f "$question/starter.tam" ] && echo ' source-file-name="starter.tam"')|" \
      > "$question/question.html"
    echo "$stage: copy serverFilesCourse/tami and questions/$1 into the course's repository"
    ;;
  *) die "pack.sh linux|gradescope|prairielearn BUILD OUT [EXERCISE...]" ;;
esac
