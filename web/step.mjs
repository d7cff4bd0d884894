// The step-through view: a recorded run (step-trace.mjs) shown a step at a
// time over the program's source, with the calls, the variables, the output
// and the files as they were at that step. It opens over the page when a
// "Step through" run has finished, and gives the focus back when closed.
import { Trace } from './step-trace.mjs';
import { Console, explainEnd } from './console.mjs';
import { parseReport } from './diagnostics.mjs';

const kMaxShownOutput = 200_000;  // characters; the start of a longer output is left out
const kMaxShownFrames = 60;       // calls listed around the selected one
const kHelp = 'A routine\'s variables are shared by all its active calls and saved across each call: ' +
  'each call here shows the values it sees while it is the one running.';
const kKeys = '▶ marks the line to run next, ✓ the line just run, ↩ a call returning from its line. Keys: → or N next, ← or B back, O step over, ' +
  'U step out, Home start, End end, Escape close; a line number runs to that line.';

const el = (tag, props = {}, ...children) => {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k in e && k !== 'list') e[k] = v;
    else e.setAttribute(k, v);
  }
  e.append(...children);
  return e;
};

const kStr = 7;  // the type code of str
// A value in a line of text: a str in quotes, with its escapes.
const shownValue = (value, type) => (type === kStr ? JSON.stringify(value) : value);

// A value as the program would print it, with each line end shown.
function valueNode(text, type) {
  const code = el('code', { class: 'step-value' });
  if (type === kStr && text === '') code.append(el('span', { class: 'step-empty' }, '(empty text)'));
  const parts = text.split('\n');
  parts.forEach((part, k) => {
    code.append(part);
    if (k < parts.length - 1) code.append(el('span', { class: 'step-eol', title: 'line end' }, '↵'), '\n');
  });
  return code;
}

// A comparison's, an and's or an or's result when false, as it prints.
const kFalseTruth = '0.000000';
// A value that is false as a test: an int 0 or a rat that prints as zero.
const isFalse = (text) => /^-?0(\.0+)?$/.test(text);
const contains = (a, b) => {
  const before = (p, q) => p.line < q.line || (p.line === q.line && p.character <= q.character);
  return before(a.range.start, b.range.start) && before(b.range.end, a.range.end);
};

// The parts of the line just run with their values, in the order computed:
// [{ part, text (as the line groups it), value, depth (the parts around it),
// line, file, source }]; those of one line only, the last one's (a call in
// between is a line of its own). inner(p): the parts inside p.
function partsOfLine(got, partOf, sources) {
  const known = (got?.values ?? []).map(([k, value]) => ({ part: partOf.get(k), value })).filter((x) => x.part);
  if (!known.length) return { parts: [], inner: () => [] };
  const { file, range } = known[known.length - 1].part;
  const source = (sources.get(file) || [])[range.start.line] ?? '';
  const line = known.filter((x) => x.part.file === file && x.part.range.start.line === range.start.line && x.part.range.end.line === range.start.line);
  const inner = (p) => parts.filter((q) => q !== p && contains(p.part, q.part) && !contains(q.part, p.part));
  const parts = line.map((x) => ({
    part: x.part, value: x.value, file, line: range.start.line + 1, source,
    depth: line.filter((y) => y !== x && contains(y.part, x.part) && !contains(x.part, y.part)).length,
  }));
  for (const p of parts) p.text = p.part.grouped ?? p.part.text;
  return { parts, inner };
}

export class StepView {
  // reportCodes: the codes the reports page explains; onClose(): the view
  // closed (the page puts the focus back).
  constructor({ reportCodes = new Set(), onClose = () => {} } = {}) {
    Object.assign(this, { reportCodes, onClose });
    this.explained = null;
    this.root = null;
  }

  // recording: the worker's { data, events, files }; sources: [[name, text]];
  // outcome: the run's end as run.mjs describes it; parts: the parts of the
  // program's lines from its diagnostics ({ instruction, file, range, text,
// grouped }).
  show(recording, sources, outcome = {}, parts = []) {
    this.trace = new Trace(recording.data, recording.events, recording.files);
    this.partOf = new Map(parts.map((p) => [p.instruction, p]));
    this.sources = new Map(sources.map(([name, text]) => [name, text.split('\n')]));
    this.outcome = outcome;
    this.end = null;
    this.decodeEvents();
    const stderr = this.texts.filter(([fd]) => fd === 2).map(([, text]) => text).join('');
    this.stderr = stderr;
    this.report = stderr.split('\n').map((l) => parseReport(l, this.reportCodes)).find((r) => r && r.severity === 'error') ?? null;
    this.build();
    this.shownFile = null;
    this.go(0);
    this.controls.next.focus();
  }

  close() {
    if (!this.root) return;
    document.removeEventListener('keydown', this.onKey);
    this.root.remove();
    this.root = null;
    this.onClose();
  }

  decodeEvents() {
    const decoders = [0, 1, 2].map(() => new TextDecoder());
    this.texts = this.trace.events.map(([, fd, bytes]) => [fd, decoders[fd].decode(bytes, { stream: true })]);
  }

  build() {
    if (this.root) {
      document.removeEventListener('keydown', this.onKey);
      this.root.remove();
    }
    const t = this.trace;
    const c = this.controls = {
      start: el('button', { type: 'button', onclick: () => this.go(0), title: 'The first step (Home)' }, '« Start'),
      back: el('button', { type: 'button', onclick: () => this.go(t.back(this.step)), title: 'The step before (←)' }, '◀ Back'),
      next: el('button', { type: 'button', class: 'primary', onclick: () => this.go(t.next(this.step)), title: 'The next step (→)' }, 'Next ▶'),
      over: el('button', { type: 'button', onclick: () => this.go(t.over(this.step)), title: 'Run the calls of this line and stop at the next line here (O)' }, 'Step over'),
      out: el('button', { type: 'button', onclick: () => this.go(t.out(this.step)), title: 'Run the rest of this call and stop in its caller (U)' }, 'Step out'),
      end: el('button', { type: 'button', onclick: () => this.go(t.last), title: 'The last step (End)' }, 'End »'),
      slider: el('input', { type: 'range', min: '0', max: String(t.last), value: '0', 'aria-label': 'Step', oninput: (e) => this.go(Number(e.target.value)) }),
    };
    this.where = el('span', { class: 'step-where', role: 'status' });
    this.notice = el('span', { class: 'step-notice', role: 'status' });
    this.fileName = el('div', { class: 'step-file' });
    this.returnLine = el('p', { class: 'step-return', hidden: true });
    this.partsBox = el('section', { class: 'step-parts', 'aria-label': 'The line just run', hidden: true });
    this.lines = el('ol', { class: 'step-lines' });
    this.stackList = el('ol', { class: 'step-stack' });
    this.varTable = el('tbody');
    this.varCaption = el('p', { class: 'note step-frame-note' });
    this.endBox = el('section', { class: 'step-end', 'aria-label': 'How the run ended', hidden: true });
    this.output = el('pre', { class: 'step-output', tabindex: '0', 'aria-label': 'Output so far' });
    this.con = new Console(this.output, { reportCodes: this.reportCodes });
    this.fileList = el('div', { class: 'step-files' });
    this.root = el('section', { id: 'step-view', class: 'step-view', role: 'dialog', 'aria-modal': 'true', tabindex: '-1', 'aria-label': 'Step through the run' },
      el('div', { class: 'step-head' },
        el('h2', {}, 'Step through'), this.where, this.notice,
        el('button', { type: 'button', class: 'step-close', onclick: () => this.close(), title: 'Back to the editor (Escape)' }, 'Close')),
      el('div', { class: 'step-controls' }, c.start, c.back, c.next, c.over, c.out, c.end, c.slider),
      el('p', { class: 'note' }, kKeys),
      el('div', { class: 'step-body' },
        el('div', { class: 'step-source' }, this.fileName, this.returnLine, this.lines),
        el('div', { class: 'step-panels' },
          this.endBox,
          this.partsBox,
          el('section', { 'aria-label': 'Calls' }, el('h3', {}, 'Calls'), this.stackList),
          el('section', { 'aria-label': 'Variables' }, el('h3', {}, 'Variables'), this.varCaption,
            el('table', { class: 'step-vars' }, el('thead', {}, el('tr', {}, el('th', {}, 'Name'), el('th', {}, 'Kind'), el('th', {}, 'Value'))), this.varTable),
            el('p', { class: 'note' }, kHelp)),
          el('section', { 'aria-label': 'Output' }, el('h3', {}, 'Output so far'), this.output),
          el('section', { 'aria-label': 'Files' }, el('h3', {}, 'Files written so far'), this.fileList))));
    document.body.append(this.root);
    // The view covers the page: its keys work wherever the focus is.
    this.onKey = (e) => this.key(e);
    document.addEventListener('keydown', this.onKey);
  }

  key(e) {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    const t = this.trace;
    const onSlider = e.target === this.controls.slider;
    const moves = {
      ArrowRight: () => t.next(this.step), n: () => t.next(this.step),
      ArrowLeft: () => t.back(this.step), b: () => t.back(this.step),
      o: () => t.over(this.step), u: () => t.out(this.step),
      Home: () => 0, End: () => t.last,
    };
    if (e.key === 'Escape') {
      e.preventDefault();
      this.close();
    } else if (moves[e.key] && !(onSlider && e.key.length > 1)) {
      e.preventDefault();
      this.go(moves[e.key]());
    }
  }

  // Shows step s, with the variables of frame (the running call by default).
  go(s, frame = null) {
    this.step = s;
    const t = this.trace;
    this.frame = frame ?? t.top[s];
    this.controls.slider.value = String(s);
    const first = s === 0;
    const last = s === t.last;
    for (const k of ['start', 'back']) this.controls[k].disabled = first;
    for (const k of ['next', 'over', 'out', 'end']) this.controls[k].disabled = last;
    // A control that has just become disabled would drop the focus.
    if (document.activeElement && document.activeElement.disabled) this.root.focus();
    const count = (n) => n.toLocaleString('en');
    this.where.textContent = t.isEnd(s)
      ? `Step ${count(s + 1)} of ${count(t.count)}: ${this.endOf().where}`
      : `Step ${count(s + 1)} of ${count(t.count)}: line ${t.line[s]} of ${t.fileName(s)}`;
    this.root.dataset.step = String(s);
    this.notice.textContent = '';
    this.showSource(s);
    this.showReturn(s);
    this.showParts(s);
    this.showStack(s);
    this.showVariables(s);
    this.showEnd(s);
    this.showOutput(s);
    this.showFiles(s);
  }

  showSource(s) {
    const t = this.trace;
    const file = t.isEnd(s) && s > 0 ? t.fileName(s - 1) : t.fileName(s);
    if (file !== this.shownFile) this.renderSource(file);
    for (const li of this.lines.querySelectorAll('.now, .done, .failed, .returning')) li.classList.remove('now', 'done', 'failed', 'returning');
    const mark = (step, cls) => {
      if (step < 0 || t.fileName(step) !== file) return;
      const li = this.lines.children[t.line[step] - 1];
      if (li) li.classList.add(cls);
    };
    // At the end there is no line to run next: the last line run is marked.
    // A return leaves its line: that line is the one marked, as returning.
    if (t.returned(s) !== undefined) mark(s, 'returning');
    else mark(s - 1, 'done');
    if (!t.isEnd(s) && t.returned(s) === undefined) mark(s, 'now');
    else if (this.report) mark(s - 1, 'failed');
    const focus = this.lines.querySelector('.now, .returning') || this.lines.querySelector('.done');
    if (focus) focus.scrollIntoView({ block: 'nearest' });
  }

  renderSource(file) {
    this.shownFile = file;
    this.fileName.textContent = file;
    const text = this.sources.get(file) || [];
    this.lines.replaceChildren(...text.map((line, k) => el('li', {},
      el('button', { type: 'button', class: 'step-lineno', title: `Run to line ${k + 1}`, 'aria-label': `Run to line ${k + 1}`,
        onclick: () => this.runTo(file, k + 1) }, String(k + 1)),
      el('code', {}, line || ' '))));
  }

  runTo(file, line) {
    const to = this.trace.toLine(this.step, file, line);
    if (to !== this.step) this.go(to);
    else this.notice.textContent = `Line ${line} does not run after this step.`;
  }

  // A return is a line of its own above the source: the call, as its
  // parameters were when it returned, and the value it gives back.
  showReturn(s) {
    const r = this.trace.returned(s);
    this.returnLine.hidden = r === undefined;
    if (r === undefined) return;
    const t = this.trace;
    const call = this.callText(s, { routine: t.routines[t.routine[s]] ?? '?', frame: t.top[s] });
    this.returnLine.replaceChildren('↩ ', el('code', {}, call), ' returns ',
      r.type ? el('code', {}, shownValue(r.value, r.type)) : el('span', { class: 'note' }, 'no value'));
  }

  // The line just run (✓) with the value of each part of it, the innermost
  // first as they were computed; a cond or loop test that was false marks
  // the parts that made it false.
  showParts(s) {
    const { parts, inner } = partsOfLine(this.trace.partsBefore(s), this.partOf, this.sources);
    this.partsBox.hidden = !parts.length;
    if (!parts.length) return;
    const { line, source } = parts[parts.length - 1];
    const test = /^\s*(cond|loop)\b/.exec(source)?.[1];
    const whole = parts[parts.length - 1];
    const falseTest = Boolean(test && whole.depth === 0 && isFalse(whole.value));
    // The innermost false truths (a comparison, and, or) under false parts
    // only: those the test's falsity comes from.
    const falseTruth = (p) => p.value === kFalseTruth;
    const made = (p) => falseTest && falseTruth(p) && !inner(p).some(falseTruth) &&
      parts.every((q) => !inner(q).includes(p) || isFalse(q.value));
    const items = parts.map((p) => el('li', { class: `step-part${falseTest && isFalse(p.value) ? ' false' : ''}`, style: `--depth: ${p.depth}`, 'data-depth': String(p.depth) },
      el('code', { class: 'step-part-text' }, p.text), ' is ', valueNode(p.value, 0),
      made(p) ? el('span', { class: 'step-part-why' }, ' ← made the test false') : ''));
    const left = this.trace.partsBefore(s).left;
    this.partsBox.replaceChildren(
      el('h3', {}, '✓ The line just run, part by part'),
      el('p', {}, el('span', { class: 'note' }, `line ${line}: `), el('code', {}, source.trim())),
      el('ol', { class: 'step-part-list' }, ...items),
      el('p', { class: 'note' }, falseTest
        ? `The test is false, so ${test === 'loop' ? 'the loop ends here' : 'its block is left out'}.`
        : `${test ? `The test is true, so ${test === 'loop' ? 'the loop runs its block' : 'its block runs'}. ` : ''}` +
          'Each part is computed before the part around it; an inner part sits further in.'),
      left ? el('p', { class: 'note' }, `… and ${left} more parts, too many to keep for one step.`) : '');
  }

  showStack(s) {
    const stack = this.trace.stack(s).reverse();
    const items = stack.slice(0, kMaxShownFrames).map((f, k) => el('li', {},
      el('button', {
        type: 'button', class: f.frame === this.frame ? 'selected' : '', 'aria-pressed': String(f.frame === this.frame),
        onclick: () => this.go(s, f.frame),
        title: k === 0 ? 'The call being run' : 'Show the variables of this call',
      }, this.callText(s, f), el('span', { class: 'note' }, f.line ? ` called from line ${f.line}${f.file ? ' of ' + f.file : ''}` : ''))));
    if (!stack.length) items.push(el('li', { class: 'note' }, 'None: the program has ended.'));
    if (stack.length > kMaxShownFrames) items.push(el('li', { class: 'note' }, `… and ${stack.length - kMaxShownFrames} calls below`));
    this.stackList.replaceChildren(...items);
  }

  // A call with the values of its parameters, so that the calls of one
  // routine tell apart: fact(n = 2).
  callText(s, f) {
    const params = this.trace.variables(s, f.frame).filter((v) => v.kind === 'parameter');
    if (!params.length) return f.routine;
    return `${f.routine}(${params.map((v) => `${v.name} = ${shownValue(v.value, v.type)}`).join(', ')})`;
  }

  showVariables(s) {
    const t = this.trace;
    const top = this.frame === t.top[s];
    const frameStep = t.stepOfFrame(s, this.frame);
    this.varCaption.textContent = top ? '' : `As this call saw them when it made its call (step ${frameStep + 1}).`;
    const vars = t.variables(s, this.frame);
    this.varTable.replaceChildren(...vars.map((v) => el('tr', { class: v.changed ? 'changed' : '', title: v.changed ? 'changed at this step' : '' },
      el('th', { scope: 'row' }, v.name), el('td', {}, v.kind), el('td', {}, valueNode(v.value, v.type)))));
    if (!vars.length) this.varTable.append(el('tr', {}, el('td', { colSpan: 3, class: 'note' }, 'No variables here.')));
  }

  showOutput(s) {
    const k = this.trace.io(s).length;
    let at = k;
    let size = 0;
    while (at > 0 && size + this.texts[at - 1][1].length <= kMaxShownOutput) size += this.texts[--at][1].length;
    this.con.clear();
    if (at > 0) this.con.note('(the output before this is left out)');
    let report = '';
    for (const [fd, text] of this.texts.slice(at, k)) {
      if (fd === 2) {
        report += text;
        continue;
      }
      if (report) this.con.report(report);
      report = '';
      if (fd === 0) this.con.echo(text);
      else this.con.output(text);
    }
    for (const line of report.split(/(?<=\n)/)) if (line) this.con.report(line);
    this.con.flush();
    this.output.scrollTop = this.output.scrollHeight;
  }

  showFiles(s) {
    const files = [...this.trace.filesAt(s)];
    const decoder = new TextDecoder();
    this.fileList.replaceChildren(...files.map(([name, bytes]) => el('details', { open: true },
      el('summary', {}, `${name} (${bytes.length} bytes)`), el('pre', {}, decoder.decode(bytes)))));
    if (!files.length) this.fileList.append(el('p', { class: 'note' }, 'None yet.'));
  }

  // How the run ended, once for the view: its kind (the box's colour), the
  // words of the step counter and those of the box.
  endOf() {
    if (this.end) return this.end;
    const t = this.trace;
    const stdout = this.texts.filter(([fd]) => fd === 1).map(([, text]) => text).join('');
    const libraryEnd = stdout.split('\n').map(explainEnd).find(Boolean);
    const steps = t.count.toLocaleString('en');
    const stopLine = `line ${t.line[t.last]} of ${t.fileName(t.last)}`;
    const ends = [
      [t.reason === 'step cap', 'cap', 'stopped at the step cap',
        `The run was stopped after ${steps} steps, the most a step-through keeps. A program that never ends stops here; Run shows what it does after.`],
      [t.reason === 'trace full', 'cap', 'stopped: too much to keep', 'The run was stopped: its values grew too large to keep for every step.'],
      [this.outcome.limit === 'output', 'cap', 'stopped at the output limit', 'The run was stopped: its output reached the limit.'],
      [Boolean(this.report), 'report', 'ended on an error', null],
      [Boolean(libraryEnd), 'report', 'ended on an error', libraryEnd?.words],
      [t.reason === 'stopped', 'stopped', `the program stopped at ${stopLine}`,
        `The program stopped at the _prim_stop of ${stopLine}: nothing after it ran.`],
    ];
    const [, kind, where, words] = ends.find(([applies]) => applies) ??
      [true, 'ended', 'the program ended', 'The program ended normally: main returned, and everything it printed and wrote is shown.'];
    this.end = { kind, where, words };
    return this.end;
  }

  // The last step says why the run ended there, in the colour of its kind.
  showEnd(s) {
    const t = this.trace;
    this.endBox.hidden = !t.isEnd(s);
    if (this.endBox.hidden) return;
    const { kind, words } = this.endOf();
    const box = this.endBox;
    box.className = `step-end step-end-${kind}`;
    box.dataset.end = kind;
    box.replaceChildren(el('h3', {}, 'How the run ended'));
    if (kind === 'report' && this.report) this.showReport(box, this.stderr, this.report);
    else box.append(el('p', {}, words));
  }

  showReport(box, stderr, report) {
    const pre = el('pre', { class: 'step-report' });
    const con = new Console(pre, { reportCodes: this.reportCodes });
    for (const line of stderr.split(/(?<=\n)/)) if (line) con.report(line);
    con.flush();
    const words = el('div', { class: 'step-explain' });
    box.append(pre, words);
    if (report.link) this.explain(report, words);
  }

  // The reports page's own entry for the code, below the report.
  async explain(report, into) {
    try {
      this.explained ??= fetch('reports.html').then((r) => (r.ok ? r.text() : '')).then((html) => new DOMParser().parseFromString(html, 'text/html'));
      const doc = await this.explained;
      const head = doc.getElementById(report.code.toLowerCase());
      if (!head) return;
      const parts = [];
      for (let n = head.nextElementSibling; n && !/^H[12]$/.test(n.tagName); n = n.nextElementSibling) parts.push(document.importNode(n, true));
      for (const a of parts.flatMap((p) => [...p.querySelectorAll('a[href^="#"]')])) a.href = 'reports.html' + a.getAttribute('href');
      into.replaceChildren(...parts);
    } catch {
      /* the link to the reports page stays */
    }
  }
}
