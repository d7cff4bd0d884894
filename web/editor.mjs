// The code editor: a textarea over a coloured copy of its text, with line
// numbers, the marks of the diagnostics, its own undo history for each file
// (switching files keeps each one's), and keys that suit indentation-made
// blocks. Tab indents; Escape then Tab leaves the editor, so the page stays
// usable from the keyboard. Data files are shown plain.
import { tokenize, scopeClass } from './highlight.mjs';
import { byLine } from './diagnostics.mjs';

const kIndent = '  ';
const kJoinMs = 800;       // keystrokes closer than this undo together
const kHistory = 500;

const span = (className, text) => {
  const s = document.createElement('span');
  s.className = className;
  s.textContent = text;
  return s;
};

const isTamrel = (name) => name.endsWith('.tam');

// A text whose `quoted` parts are code, as the diagnostics write them: the
// parts become code elements, everything stays text.
function withCode(className, text) {
  const s = document.createElement('span');
  s.className = className;
  text.split('`').forEach((part, i) => {
    if (i % 2 === 0) s.append(part);
    else s.append(Object.assign(document.createElement('code'), { textContent: part }));
  });
  return s;
}

export class Editor {
  // els: { code, highlight, marks, gutter, tip, status } ; onEdit(text),
  // onRun(), onHint(text): the page's status line for the editor's hints.
  constructor(els, { onEdit = () => {}, onRun = () => {}, onHint = () => {} } = {}) {
    Object.assign(this, { els, onEdit, onRun, onHint });
    this.grammar = null;
    this.file = null;
    this.histories = new WeakMap();
    this.diagnostics = [];
    this.leaving = false;
    this.colouring = 0;
    const { code } = els;
    code.addEventListener('input', (e) => this.edited(e.inputType === 'insertText' && e.data?.length === 1));
    code.addEventListener('scroll', () => this.follow());
    code.addEventListener('keydown', (e) => this.key(e));
    code.addEventListener('click', () => this.tipAtCaret());
    code.addEventListener('keyup', (e) => { if (e.key.startsWith('Arrow')) this.tipAtCaret(); });
    code.addEventListener('mousemove', (e) => this.tipAtPoint(e));
    code.addEventListener('mouseleave', () => this.hideTipSoon());
    code.addEventListener('blur', () => { this.leaving = false; });
    els.gutter.addEventListener('click', (e) => this.gutterClick(e));
    els.tip.addEventListener('mouseenter', () => clearTimeout(this.tipTimer));
    els.tip.addEventListener('mouseleave', () => this.hideTipSoon());
  }

  // file: { name, text } or, for bytes that are not text, { name, text: null, bytes }.
  show(file) {
    this.file = file;
    const binary = file.text === null;
    this.els.code.value = binary ? '' : file.text;
    this.els.code.disabled = binary;
    this.history();
    this.paint();
  }

  history() {
    const f = this.file;
    if (!this.histories.has(f)) this.histories.set(f, { steps: [{ text: f.text ?? '', caret: 0 }], at: 0, last: 0 });
    return this.histories.get(f);
  }

  setGrammar(grammar) {
    this.grammar = grammar;
    this.paint();
  }

  setDiagnostics(diagnostics) {
    this.diagnostics = diagnostics;
    this.paintMarks();
    this.paintGutter();
  }

  // typing: a character typed, which undoes together with its neighbours.
  edited(typing = false) {
    const f = this.file;
    if (!f || f.text === null) return;
    f.text = this.els.code.value;
    this.els.tip.hidden = true;  // its line may have moved
    this.record(typing);
    this.onEdit(f.text);
    // Fast typing recolours once per frame, not once per key.
    cancelAnimationFrame(this.colouring);
    this.colouring = requestAnimationFrame(() => this.paint());
  }

  record(typing) {
    const h = this.history();
    const now = performance.now();
    const step = { text: this.file.text, caret: this.els.code.selectionStart };
    h.steps.length = h.at + 1;
    if (typing && h.joinable && h.at > 0 && now - h.last < kJoinMs) h.steps[h.at] = step;
    else h.steps.push(step);
    if (h.steps.length > kHistory) h.steps.shift();
    h.at = h.steps.length - 1;
    h.last = now;
    h.joinable = typing;
  }

  canUndo() { return Boolean(this.file) && this.history().at > 0; }
  canRedo() { return Boolean(this.file) && this.history().at < this.history().steps.length - 1; }

  undo() { this.step(-1); }
  redo() { this.step(1); }

  step(by) {
    if (!this.file || this.file.text === null) return;
    const h = this.history();
    const to = h.at + by;
    if (to < 0 || to >= h.steps.length) return;
    h.at = to;
    h.joinable = false;
    const { text, caret } = h.steps[to];
    this.file.text = text;
    this.els.code.value = text;
    this.els.code.setSelectionRange(caret, caret);
    this.onEdit(text);
    this.paint();
  }

  insert(text) {
    const code = this.els.code;
    code.setRangeText(text, code.selectionStart, code.selectionEnd, 'end');
    this.edited();
  }

  key(e) {
    const plain = !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey;
    const ctrl = (e.ctrlKey || e.metaKey) && !e.altKey;
    if (e.key === 'Escape') {
      this.leaving = true;
      this.onHint('Tab now moves out of the editor; any other key goes back to typing.');
      return;
    }
    const leaving = this.leaving;
    this.leaving = false;
    if (e.key === 'Tab' && plain) {
      if (leaving) return;  // the browser moves the focus on
      e.preventDefault();
      this.insert(kIndent);
    } else if (e.key === 'Enter' && plain) {
      // A new line starts at the indentation of the line before: blocks are
      // made by indentation.
      e.preventDefault();
      const code = this.els.code;
      const before = code.value.slice(0, code.selectionStart);
      const indent = /[ \t]*/.exec(before.slice(before.lastIndexOf('\n') + 1))[0];
      this.history().joinable = false;
      this.insert('\n' + indent);
    } else if (e.key === 'Enter' && ctrl) {
      e.preventDefault();
      this.onRun();
    } else if (ctrl && (e.key === 'z' || e.key === 'Z')) {
      e.preventDefault();
      this.step(e.shiftKey ? 1 : -1);
    } else if (ctrl && e.key === 'y') {
      e.preventDefault();
      this.redo();
    }
  }

  paint() {
    this.paintColours();
    this.paintMarks();
    this.paintGutter();
  }

  text() {
    return this.els.code.value;
  }

  paintColours() {
    const text = this.text();
    const coloured = this.grammar && this.file && isTamrel(this.file.name);
    const runs = coloured ? tokenize(text, this.grammar) : [{ text, scope: '' }];
    const nodes = runs.map((r) => (r.scope ? span(scopeClass(r.scope), r.text) : document.createTextNode(r.text)));
    // The last line of a textarea has room even when empty; so must the copy.
    nodes.push(document.createTextNode('\n'));
    this.els.highlight.replaceChildren(...nodes);
    this.follow();
  }

  marksOfFile() {
    return this.file ? byLine(this.diagnostics, this.file.name) : new Map();
  }

  // The marks lie under the text in a copy of it whose letters are not
  // painted: the marked ranges line up with the letters above them. An error
  // wins over a warning where their ranges meet.
  paintMarks() {
    const marks = this.marksOfFile();
    const nodes = [];
    this.text().split('\n').forEach((line, i) => {
      const here = marks.get(i + 1);
      if (here) nodes.push(...this.markedLine(line, i + 1, here));
      else nodes.push(line);
      nodes.push('\n');
    });
    this.els.marks.replaceChildren(...nodes);
  }

  markedLine(line, n, diagnostics) {
    const indent = /^[ \t]*/.exec(line)[0].length;
    const ranges = diagnostics.map((d) => {
      const from = Math.min(d.from ?? indent, line.length);
      return { from, to: Math.max(Math.min(d.to ?? line.length, line.length), from + 1), severity: d.severity };
    }).sort((a, b) => (a.severity === b.severity ? a.from - b.from : a.severity === 'error' ? -1 : 1));
    const taken = [];
    for (const r of ranges) if (!taken.some((t) => r.from < t.to && t.from < r.to)) taken.push(r);
    taken.sort((a, b) => a.from - b.from);
    const nodes = [];
    let at = 0;
    for (const r of taken) {
      const marked = span(`mark mark-${r.severity}`, line.slice(r.from, r.to) || ' ');
      marked.dataset.line = String(n);
      nodes.push(line.slice(at, r.from), marked);
      at = r.to;
    }
    nodes.push(line.slice(at));
    return nodes;
  }

  paintGutter() {
    const marks = this.marksOfFile();
    const count = this.text().split('\n').length;
    const nodes = [];
    for (let n = 1; n <= count; n++) {
      const here = marks.get(n);
      if (!here) {
        nodes.push(`${n}\n`);
        continue;
      }
      const s = span(`lineno marked-${here.some((d) => d.severity === 'error') ? 'error' : 'warning'}`, `${n}\n`);
      s.dataset.line = String(n);
      s.title = here.map((d) => `${d.code}: ${d.message}`).join('\n');
      nodes.push(s);
    }
    this.els.gutter.replaceChildren(...nodes);
    this.follow();
  }

  follow() {
    const { code, highlight, marks, gutter } = this.els;
    for (const layer of [highlight, marks]) {
      layer.scrollTop = code.scrollTop;
      layer.scrollLeft = code.scrollLeft;
    }
    gutter.scrollTop = code.scrollTop;
  }

  lineHeight() {
    return parseFloat(getComputedStyle(this.els.code).lineHeight) || 20;
  }

  lineAt(y) {
    const code = this.els.code;
    const top = parseFloat(getComputedStyle(code).paddingTop) || 0;
    return Math.floor((y - code.getBoundingClientRect().top - top + code.scrollTop) / this.lineHeight()) + 1;
  }

  caretLine() {
    const code = this.els.code;
    return code.value.slice(0, code.selectionStart).split('\n').length;
  }

  // Puts the cursor at the start of a line's text and brings it into view.
  goToLine(line) {
    const code = this.els.code;
    const lines = code.value.split('\n');
    const n = Math.min(Math.max(line, 1), lines.length);
    let at = 0;
    for (let i = 0; i < n - 1; i++) at += lines[i].length + 1;
    at += /^[ \t]*/.exec(lines[n - 1])[0].length;
    code.focus();
    code.setSelectionRange(at, at);
    const lh = this.lineHeight();
    if ((n - 1) * lh < code.scrollTop || n * lh > code.scrollTop + code.clientHeight - lh) {
      code.scrollTop = Math.max(0, (n - 3) * lh);
    }
    this.follow();
    this.tipAtCaret();
  }

  tipAtCaret() { this.showTip(this.caretLine()); }

  tipAtPoint(e) {
    const line = this.lineAt(e.clientY);
    if (this.marksOfFile().has(line)) this.showTip(line);
    else this.hideTipSoon();
  }

  gutterClick(e) {
    const line = Number(e.target.dataset && e.target.dataset.line);
    if (line) this.goToLine(line);
  }

  showTip(line) {
    clearTimeout(this.tipTimer);
    const here = this.marksOfFile().get(line);
    const { tip, code } = this.els;
    if (!here) {
      tip.hidden = true;
      return;
    }
    tip.replaceChildren(...here.map((d) => {
      const item = document.createElement('div');
      item.className = `tip-${d.severity}`;
      const warning = d.severity === 'warning';
      const what = withCode('tip-what', warning ? `Warning: ${d.message}` : `Error ${d.code}: ${d.message}`);
      item.append(what);
      if (d.particulars) item.append(warning ? withCode('tip-explanation', ` ${d.particulars}`) : span('tip-particulars', ` (${d.particulars})`));
      if (d.mend) item.append(withCode('tip-mend', `What helps: ${d.mend}`));
      if (d.link) {
        const a = document.createElement('a');
        a.href = d.link;
        a.target = '_blank';
        a.textContent = `What ${d.code} means`;
        item.append(' ', a);
      }
      return item;
    }));
    const top = parseFloat(getComputedStyle(code).paddingTop) || 0;
    tip.style.top = `${code.offsetTop + top + line * this.lineHeight() - code.scrollTop + 2}px`;
    tip.hidden = false;
    tip.dataset.line = String(line);
    tip.dataset.severity = here.some((d) => d.severity === 'error') ? 'error' : 'warning';
  }

  hideTipSoon() {
    clearTimeout(this.tipTimer);
    this.tipTimer = setTimeout(() => { this.els.tip.hidden = true; }, 400);
  }
}
