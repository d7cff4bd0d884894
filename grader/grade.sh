# The part of every platform's grader that is the same: the submission
# graded by tami-grade as a class of one learner, and, when that gives no
# result, a result that says why, so that the platform always has its file.
# Sourced by the platforms' scripts, with GRADER_BIN naming the folder of
# tami and tami-grade. POSIX sh and coreutils only: the platforms' images
# hold little else, and the grader installs nothing.

# FILE's text as a JSON string. Only the failure's text goes this way, so a
# byte that is not printable ASCII becomes '?' rather than risk invalid JSON.
grader_json() {
  tab=$(printf '\t')
  LC_ALL=C tr -d '\000' < "$1" | LC_ALL=C tr '\001-\010\013-\037\177-\377' '?' |
    sed -e 's/\\/\\\\/g' -e 's/"/\\"/g' -e "s/$tab/\\\\t/g" |
    awk 'BEGIN { printf "\"" } { if (NR > 1) printf "\\n"; printf "%s", $0 } END { printf "\"" }'
}

# grader_run KIT SUBMISSION LEARNER WORK SECONDS: grades the files of
# SUBMISSION (a folder, which may be missing) as the learner LEARNER with the
# kit KIT, into WORK/out, within SECONDS; WORK/log holds what it printed. The
# status is tami-grade's, or 124 when it ran out of time.
grader_run() {
  mkdir -p "$4/class/$3" "$4/tmp" || return 2
  if [ -d "$2" ]; then cp -R "$2/." "$4/class/$3/" || return 2; fi
  set -- "$1" "$4" "$5"
  limit=
  command -v timeout > /dev/null && limit="timeout -k 5 $3"
  TAMI=$GRADER_BIN/tami TMPDIR=$2/tmp $limit "$GRADER_BIN/tami-grade" "$1" "$2/class" --out "$2/out" > "$2/log" 2>&1
}

# grader_deliver STATUS RESULT TARGET FAILED WORK: puts RESULT, written by
# tami-grade, at TARGET whole; when there is none, the JSON that FAILED
# writes from the failure's text (its one argument, a file).
grader_deliver() {
  mkdir -p "$(dirname "$3")"
  if [ "$1" -le 1 ] && [ -f "$2" ] && cp "$2" "$3.part" && mv "$3.part" "$3"; then return 0; fi
  {
    if [ "$1" = 124 ]; then
      echo "The grader did not end within its time and was stopped."
    else
      echo "The grader failed (status $1); this is no fault of the program handed in."
    fi
    [ ! -s "$5/log" ] || cat "$5/log"
  } > "$5/failure"
  "$4" "$5/failure" > "$3.part" && mv "$3.part" "$3"
}

# What tami-grade printed, for the platform's log.
grader_log() {
  [ ! -f "$1/log" ] || cat "$1/log"
}
