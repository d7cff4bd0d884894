// The console of the page: what the program printed, its reports, the echo
// of its input and the page's own notes, in the order they came. Everything
// enters as text nodes, never as HTML. What the run printed reaches the page
// once per frame, in one piece: a program that prints a hundred thousand
// lines must not cost as many layouts or copies.
import { parseReport } from './diagnostics.mjs';

// The run-time library's ends, which it prints as output: what happened and
// what usually causes it, in words.
const kEnds = [
  [/^K_ERROR: TERMINAL ERROR IN: k_new/, 'out of memory',
    'The program ran out of memory: it kept asking for more than the page can give. ' +
    'This usually comes from a routine that calls itself without ever stopping, ' +
    'or from a text or a stack that grows on every turn of a loop.'],
  [/^K_ERROR: TERMINAL ERROR IN: /, 'an internal error',
    'The run-time library found itself in a state it cannot go on from, and stopped the program. ' +
    'This is not the program\'s fault alone: please keep the program and tell your teacher.'],
  [/^K_ERROR: /, 'an internal error',
    'The run-time library noticed a problem and reported it; the program went on.'],
];

export function explainEnd(line) {
  const hit = kEnds.find(([re]) => re.test(line));
  return hit ? { what: hit[1], words: hit[2], terminal: /TERMINAL/.test(line) } : null;
}

const element = (tag, className, text) => {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
};

export class Console {
  // onGoTo(file, line): a report's location was chosen. inPage: the console
  // stands in the page's own scroll, which keeps its newest line in view.
  constructor(el, { reportCodes = new Set(), onGoTo = () => {}, inPage = false } = {}) {
    this.el = el;
    this.reportCodes = reportCodes;
    this.onGoTo = onGoTo;
    this.inPage = inPage;
    this.parts = [];
    this.frame = 0;
    this.line = '';      // the output's line so far, to find the library's ends
    this.ends = [];      // explained ends of this run
  }

  clear() {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    this.parts = [];
    this.line = '';
    this.ends = [];
    this.el.replaceChildren();
  }

  output(text) {
    let at = 0;
    for (let nl = text.indexOf('\n'); nl >= 0; nl = text.indexOf('\n', at)) {
      this.push(text.slice(at, nl + 1));
      this.endOfLine(this.line + text.slice(at, nl));
      this.line = '';
      at = nl + 1;
    }
    this.line += text.slice(at);
    this.push(text.slice(at));
  }

  endOfLine(line) {
    const end = explainEnd(line);
    if (!end) return;
    this.ends.push(end);
    this.push(element('span', 'explain', end.words + '\n'));
  }

  echo(text) {
    this.push(element('span', 'echo', text));
  }

  note(text) {
    this.push(element('span', 'page-note', text + '\n'));
  }

  report(line) {
    const span = element('span', 'report');
    const r = parseReport(line, this.reportCodes);
    if (!r) {
      span.textContent = line;
      this.push(span);
      return;
    }
    let rest = line;
    if (r.line !== null) {
      const place = `${r.file}:${r.line}`;
      const at = rest.indexOf(place);
      const go = element('a', 'goto', place);
      go.href = '#';
      go.title = `Go to line ${r.line} of ${r.file}`;
      go.addEventListener('click', (e) => { e.preventDefault(); this.onGoTo(r.file, r.line); });
      span.append(rest.slice(0, at), go);
      rest = rest.slice(at + place.length);
    }
    const codeAt = rest.indexOf(r.code + ':');
    if (r.link && codeAt >= 0) {
      const link = element('a', '', r.code);
      link.href = r.link;
      link.target = '_blank';
      link.title = `What ${r.code} means`;
      span.append(rest.slice(0, codeAt), link, rest.slice(codeAt + r.code.length));
    } else {
      span.append(rest);
    }
    this.push(span);
  }

  push(part) {
    if (part === '') return;
    this.parts.push(part);
    if (!this.frame) this.frame = requestAnimationFrame(() => this.flush());
  }

  flush() {
    cancelAnimationFrame(this.frame);
    this.frame = 0;
    if (!this.parts.length) return;
    const nodes = [];
    let texts = [];
    for (const part of this.parts) {
      if (typeof part === 'string') {
        texts.push(part);
        continue;
      }
      if (texts.length) nodes.push(texts.join(''));
      texts = [];
      nodes.push(part);
    }
    if (texts.length) nodes.push(texts.join(''));
    this.parts = [];
    const follow = this.el.scrollHeight - this.el.scrollTop - this.el.clientHeight < 4;
    this.el.append(...nodes);
    if (!follow) return;
    this.el.scrollTop = this.el.scrollHeight;
    if (this.inPage) this.keepEndInView();
  }

  // While the console follows the output, its last line stays in the page's
  // view: where the view shows the console's top and hides its end (below
  // the window, or under what the page's scroll-padding-bottom keeps clear:
  // the Run bar fixed at a phone's bottom edge), the page scrolls by what is
  // hidden, as far as the top stays in view. Elsewhere the page is left where
  // the learner put it.
  keepEndInView() {
    const box = this.el.getBoundingClientRect();
    const clear = parseFloat(getComputedStyle(document.documentElement).scrollPaddingBottom) || 0;
    const end = innerHeight - clear;
    if (box.top < 0 || box.top >= end || box.bottom <= end) return;
    scrollBy(0, Math.min(box.bottom - end, box.top));
  }
}
