// Checking an exercise in the page, with the verdicts of the kit's console
// checker: each case passes or fails, a failure says what went wrong and
// shows the first difference, expected line above actual line, with the
// blanks that cannot be seen made visible (each trailing space as ·, each
// trailing TAB as →, and a last line without its line end followed by
// [no line end]). The cases come from the kit's folders, built into the
// site; the reference solutions never are.

export const kCaseSeconds = 10;
const kReportLines = 5;

// A line as the difference shows it.
export function visible(line, ended) {
  const body = line.replace(/[ \t]+$/, '');
  const tail = line.slice(body.length).replace(/ /g, '·').replace(/\t/g, '→');
  return body + tail + (ended ? '' : ' [no line end]');
}

function lines(text) {
  const parts = text.split(/(?<=\n)/).filter((l) => l !== '');
  return parts.map((l) => ({ text: l.replace(/\n$/, ''), ended: l.endsWith('\n') }));
}

// The first line where two texts differ, as lines of the verdict.
export function firstDifference(expected, actual) {
  const e = lines(expected);
  const a = lines(actual);
  for (let i = 0; i < Math.max(e.length, a.length); i++) {
    const x = e[i];
    const y = a[i];
    if (x && y && x.text === y.text && x.ended === y.ended) continue;
    return [
      `    line ${i + 1}:`,
      `    - ${x ? visible(x.text, x.ended) : '(no more lines)'}`,
      `    + ${y ? visible(y.text, y.ended) : '(no more lines)'}`,
    ];
  }
  return [];
}

// result: { timedOut, stdout, stderr, files: Map name -> text } of one run;
// a case: { name, expected_stdout, expected_files: { name: text } }.
export function verdict(kase, result) {
  const fail = (problem, detail = []) => ({ name: kase.name, pass: false, problem, detail });
  if (result.timedOut) return fail(`did not end within ${kCaseSeconds} s`);
  if (result.stderr) return fail('reported an error', result.stderr.trimEnd().split('\n').slice(0, kReportLines).map((l) => `    ${l}`));
  if (result.stdout !== kase.expected_stdout) return fail('standard output differs', firstDifference(kase.expected_stdout, result.stdout));
  for (const [file, expected] of Object.entries(kase.expected_files || {})) {
    if (!result.files.has(file)) return fail(`did not write ${file}`);
    const actual = result.files.get(file);
    if (actual !== expected) return fail(`${file} differs`, firstDifference(expected, actual));
  }
  return { name: kase.name, pass: true, problem: '', detail: [] };
}

export function verdictLines(verdicts) {
  const out = [];
  for (const v of verdicts) {
    out.push(v.pass ? `pass ${v.name}` : `FAIL ${v.name}: ${v.problem}`, ...v.detail);
  }
  const passed = verdicts.filter((v) => v.pass).length;
  out.push(`${passed} passed, ${verdicts.length - passed} failed`);
  return out;
}
