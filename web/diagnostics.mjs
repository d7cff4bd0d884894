// What the editor marks in the code: diagnostics from a provider, each
//   { file, line, from, to, severity, code, message, particulars, mend, link }
// with line counted from 1, from/to the columns (from 0, in UTF-16 units as
// JavaScript counts) of the marked range on that line (null for the whole
// line), severity 'error' or 'warning', particulars and mend texts (empty
// when there are none), and link the address of the code's entry in the
// reports page (null where the page has none). A provider is an object with
//   async diagnose(files, main) -> [diagnostic]
// that never runs the program. Two are here: the diagnostics module's own
// entry in the WebAssembly module (ranges and warnings), and the reports of
// a compile-only pass of tami, for a module built without that entry; both
// run the real compiler, so the marks say what a run would say.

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
    mend: '',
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

// One diagnostic from an entry's report or warning: its range starts on its
// line and, when it runs on, is marked to that line's end.
function fromEntry(item, severity, fields) {
  const { start, end } = item.range;
  return {
    file: item.file, line: start.line + 1, from: start.character, to: end.line === start.line ? end.character : null,
    severity, ...fields,
  };
}

// diagnose(files): resolves to the entry's { reports, warnings }, or null
// where the module has no entry; then the fallback provider answers.
export function entryProvider(diagnose, fallback) {
  return {
    async diagnose(files, main) {
      const result = await diagnose(files);
      if (!result) return fallback.diagnose(files, main);
      const reports = result.reports.filter((r) => r.file).map((r) => {
        const detail = r.text.indexOf(': ');
        return fromEntry(r, 'error', {
          code: r.code, message: detail < 0 ? r.text : r.text.slice(0, detail),
          particulars: [...(detail < 0 ? [] : [r.text.slice(detail + 2)]), ...r.particulars, ...(r.continued || [])].join('; '),
          mend: r.mend || '', link: r.anchor ? `reports.html#${r.anchor}` : null,
        });
      });
      const warnings = result.warnings.filter((w) => w.file).map((w) => fromEntry(w, 'warning', {
        code: w.name, message: w.text, particulars: w.explanation, mend: w.mend, link: null,
      }));
      return [...reports, ...warnings];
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
