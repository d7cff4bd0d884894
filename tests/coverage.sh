#!/usr/bin/env bash
# Line coverage of src/ after a run of the suite in a --coverage build (make
# coverage): one line per source file with the share of its executable lines
# that ran, then every function under src/ that nothing ran, then every code
# of the run loop and every template of the native tier that nothing ran (from
# the counts the coverage build writes into BUILD/code-runs, a file per
# process). Another system's code, whose stand-in here is never called, is
# named apart (platform_only below). A header counts a line as run when any
# unit that includes it ran it; lines that run only when an exception unwinds
# are left out. Needs only gcov.
set -euo pipefail
build=${1:?usage: coverage.sh BUILD_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

mapfile -t data < <(find "$build/CMakeFiles/tami_lib.dir" "$build/CMakeFiles/tami.dir" -name '*.gcda' | sort)
if [ "${#data[@]}" = 0 ]; then
  echo "coverage: no coverage data under $build (build with -DTAMI_COVERAGE=ON and run ctest first)" >&2
  exit 1
fi
# One folder per unit: units of the same name in two folders write the same
# report names.
for k in "${!data[@]}"; do
  mkdir "$out/$k"
  (cd "$out/$k" && gcov -b -m -l -o "$(dirname "${data[$k]}")" "${data[$k]}" >/dev/null 2>&1) || true
done

# Code of another system whose stand-in here is never called: kept out of the
# list, and named after it with the system it runs on (file, a tab, the start
# of the function's name, a tab, why).
platform_only=$(printf '%s\t%s\t%s\n' \
  src/core/console.h 'tami::console_readLine(' "Windows: a line typed at a console, read as UTF-16")
find "$out" -name '*.gcov' -print0 | xargs -0 awk -v root="$root/" -v platform="$platform_only" '
  FNR == 1 { keep = 0 }
  /^ *-: *0:Source:/ {
    src = substr($0, index($0, "Source:") + 7)
    if (index(src, root) == 1) src = substr(src, length(root) + 1)
    keep = src ~ /^src\//
    next
  }
  !keep { next }
  /^function / {
    name = $0; sub(/^function /, "", name); sub(/ called [0-9]+ returned .*/, "", name)
    match($0, / called [0-9]+ /); calls = substr($0, RSTART + 8, RLENGTH - 9) + 0
    key = src "\t" name; called[key] += calls; seen[key] = 1
    next
  }
  /^ *([0-9]+\*?|#####): *[0-9]+:/ {
    split($0, part, ":"); count = part[1]; gsub(/[ *]/, "", count); line = part[2] + 0
    key = src "\t" line
    if (!(key in run)) { run[key] = 0; lines[src]++ }
    if (count ~ /^[0-9]+$/ && count > 0 && !run[key]) { run[key] = 1; ran[src]++ }
  }
  END {
    n = 0
    for (f in lines) files[++n] = f
    for (i = 2; i <= n; i++) for (j = i; j > 1 && files[j - 1] > files[j]; j--) { t = files[j]; files[j] = files[j - 1]; files[j - 1] = t }
    printf "%-36s %7s %7s %7s\n", "file", "lines", "run", "share"
    for (i = 1; i <= n; i++) {
      f = files[i]; total += lines[f]; done += ran[f]
      printf "%-36s %7d %7d %6.1f%%\n", f, lines[f], ran[f], 100 * ran[f] / lines[f]
    }
    printf "%-36s %7d %7d %6.1f%%\n\n", "total", total, done, total ? 100 * done / total : 0
    np = split(platform, rows, "\n")
    m = 0; o = 0
    for (k in seen) {
      if (called[k] != 0) continue
      other = ""
      for (i = 1; i <= np; i++) {
        split(rows[i], col, "\t")
        if (index(k, col[1] "\t" col[2]) == 1) other = col[3]
      }
      if (other != "") { split(k, p, "\t"); elsewhere[++o] = "  " p[1] ": " p[2] " (" other ")" }
      else never[++m] = k
    }
    for (i = 2; i <= m; i++) for (j = i; j > 1 && never[j - 1] > never[j]; j--) { t = never[j]; never[j] = never[j - 1]; never[j - 1] = t }
    print (m ? "functions never run:" : "functions never run: none")
    for (i = 1; i <= m; i++) { split(never[i], p, "\t"); printf "  %s: %s\n", p[1], p[2] }
    if (o) print "kept out of that list, as they run only on another system:"
    for (i = 1; i <= o; i++) print elsewhere[i]
  }'

# The run loop's codes and the native tier's templates: each process that ran
# the loop wrote a line "name count" for every code, and the tier's build a
# line "native:name count" for every template. Each kind gets its own list.
if ! compgen -G "$build/code-runs/*" >/dev/null; then
  echo "coverage: no run-loop counts under $build/code-runs" >&2
  exit 1
fi
cat "$build"/code-runs/* | awk '
  { kind = $1 ~ /^native:/ ? "native" : "code" }
  !($1 in runs) { order[kind, ++n[kind]] = $1 }
  { runs[$1] += $2 }
  function list(kind, title,   i, m, name) {
    m = 0
    for (i = 1; i <= n[kind]; i++) if (runs[order[kind, i]] == 0) m++
    print ""
    print title (m ? ":" : ": none")
    for (i = 1; i <= n[kind]; i++) {
      name = order[kind, i]
      if (runs[name] == 0) { sub(/^native:/, "", name); printf "  %s\n", name }
    }
  }
  END {
    list("code", "run-loop codes never run")
    if (n["native"]) list("native", "native templates never run")
    else print "\nnative templates: no counts (a build without the native tier)"
  }'
