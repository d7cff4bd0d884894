// What the editor marks in the code: diagnostics from a provider, each
//   { file, line, from, to, severity, code, message, particulars, link }
// with line counted from 1, from/to the columns (from 0) of the marked
// range on that line (null for the whole line), severity 'error' or
// 'warning', and link the address of the code's entry in the reports page
// (null where the page has none). A provider is an object with
//   async diagnose(files, main) -> [diagnostic]
// that never runs the program. The one here reads the reports of a
// compile-only pass of tami itself, so the marks say what a run would say.

const kReportLine = /^\*\* (Error|Warning)(?: \((.+):(\d+)\))? ((?:FX|F|I|P|R)\d+[a-z]?): (.*)$/;

// The code of a report line and where its location sits in the line, for
// the console's links; null for a line that is not a report of that form.
export function parseReport(line, reportCodes = new Set()) {
  const m = kReportLine.exec(line.replace(/\n$/, ''));
  if (!m) return null;
  const [, kind, file, lineNo, code, rest] = m;
  const colon = rest.indexOf(': ');
  return {
    file: file ?? null,
    line: lineNo ? Number(lineNo) : null,
    from: null,
    to: null,
    severity: kind === 'Warning' ? 'warning' : 'error',
    code,
    message: colon < 0 ? rest : rest.slice(0, colon),
    particulars: colon < 0 ? '' : rest.slice(colon + 2),
    link: reportCodes.has(code) ? reportLink(code) : null,
  };
}

export const reportLink = (code) => `reports.html#${code.toLowerCase()}`;

export function reportsOf(stderr, reportCodes) {
  return stderr.split('\n').map((l) => parseReport(l, reportCodes)).filter(Boolean);
}

// compile(files, main): resolves to the reports tami printed without running.
export function compileReportProvider(compile, reportCodes) {
  return {
    async diagnose(files, main) {
      const { stderr } = await compile(files, main);
      return reportsOf(stderr, reportCodes).filter((d) => d.line !== null);
    },
  };
}

// Diagnostics of one file, grouped by line: Map line -> [diagnostic].
export function byLine(diagnostics, file) {
  const lines = new Map();
  for (const d of diagnostics.filter((x) => x.file === file)) {
    if (!lines.has(d.line)) lines.set(d.line, []);
    lines.get(d.line).push(d);
  }
  return lines;
}
