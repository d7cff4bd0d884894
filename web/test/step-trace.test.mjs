// The step recording of real runs, read back as the step-through view reads
// it: for each program, the line and the changed values at chosen steps, the
// calls, what was printed, read and written, and how the run ended.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { runTami, RunLimit } from '../tami-run.mjs';
import { traceRecorder } from '../step-record.mjs';
import { Trace } from '../step-trace.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(process.env.TAMI_WEB_BUILD || path.join(root, 'build-web'));
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = build;
const { default: createTamiTrace } = await import(path.join(build, 'tami-trace.mjs'));
const wasm = await WebAssembly.compile(fs.readFileSync(path.join(build, 'tami-trace.wasm')));
const text = (bytes) => new TextDecoder().decode(bytes);

async function trace(program, stdin = '', outputLimit = Infinity) {
  let pending = new TextEncoder().encode(stdin);
  let written = 0;
  const io = {
    read(max) {
      const nl = pending.indexOf(10);
      const bytes = pending.subarray(0, Math.min(max, nl < 0 ? pending.length : nl + 1));
      pending = pending.subarray(bytes.length);
      return bytes;
    },
    write(fd, bytes) {
      written += bytes.length;
      if (written > outputLimit) throw new RunLimit('output');
    },
  };
  const rec = traceRecorder(io);
  let ended = true;
  try {
    await runTami(createTamiTrace, wasm, { args: ['p.tam'], files: new Map([['p.tam', new TextEncoder().encode(program)]]), io: rec.io, onModule: rec.onModule });
  } catch (e) {
    if (!(e instanceof RunLimit)) throw e;
    ended = false;
  }
  const got = rec.finish(ended);
  return new Trace(got.data, got.events, got.files);
}

const changes = (t, s) => Object.fromEntries(t.variables(s).filter((v) => v.changed).map((v) => [v.name, v.value]));
const lines = (t) => Array.from(t.line);
const returns = (t) => [...t.returns].map(([s, r]) => [s, r.value]);
const printed = (t, s, fd = 1) => t.io(s).filter(([f]) => f === fd).map(([, b]) => text(b)).join('');

// program, input, then [step, line, changed values] and a check of the whole.
const kCases = [
  ['a loop', 'rout main\n  def i: int <- 0\n  def sum: rat\n  loop i < 3\n    i <- i + 1\n    sum <- sum + 0.5\n  _prim_cout str i & nl\n', '',
    [[0, 2, {}], [1, 3, { i: '0' }], [2, 4, { sum: '0.000000' }], [4, 6, { i: '1' }], [5, 4, { sum: '0.500000' }], [11, 4, { sum: '1.500000' }]],
    (t) => {
      // The loop's test is a step of its own on every pass, the last one too.
      assert.deepEqual(lines(t), [2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6, 4, 7, 7, 7]);
      assert.equal(t.returned(13).value, '', 'main returns, with no value');
      assert.ok(t.isEnd(14));
      assert.equal(t.reason, 'ended');
      assert.equal(printed(t, t.last), '3\n');
      assert.equal(printed(t, 12), '', 'the output appears after its line ran');
      assert.equal(printed(t, 13), '3\n');
    }],
  ['nested conds with gotos', 'rout main\n  def n: int <- 0\n  #again\n  n <- n + 1\n  cond n < 3\n    cond n = 1\n      _prim_cout "one" & nl\n    goto again\n  _prim_cout "done " & str n & nl\n', '',
    [[0, 2, {}], [1, 3, { n: '0' }]],
    (t) => {
      assert.deepEqual(lines(t), [2, 3, 4, 5, 6, 7, 8, 4, 5, 6, 8, 4, 5, 9, 9, 9]);
      assert.equal(printed(t, 6), 'one\n');
      assert.equal(printed(t, t.last), 'one\ndone 3\n');
      assert.equal(t.toLine(0, 'p.tam', 8), 6, 'run to a line stops at its first run');
      assert.equal(t.toLine(6, 'p.tam', 8), 10, 'and from there at the next');
      assert.equal(t.toLine(10, 'p.tam', 8), 10, 'a line that does not run again stays put');
    }],
  ['a recursive routine', 'rout fact: int (n: int)\n  cond n <= 1\n    return 1\n  def r: int <- fact(n - 1)\n  return n * r\n\nrout main\n  def r: int <- fact(3)\n  _prim_cout str r & nl\n', '',
    [[0, 8, {}], [1, 2, { n: '3' }], [3, 2, { n: '2' }], [5, 2, { n: '1' }], [7, 3, {}], [8, 5, { r: '1' }], [10, 5, { r: '2' }], [12, 9, { r: '6' }]],
    (t) => {
      // Each return is a step of its own at the line it returns from, with
      // its value, in the call that returns; the caller's step follows.
      assert.deepEqual(returns(t), [[7, '1'], [9, '2'], [11, '6'], [13, '']]);
      assert.deepEqual([7, 9, 11].map((s) => [t.line[s], t.depth(s), t.variables(s).find((v) => v.name === 'n').value]),
        [[3, 4, '1'], [5, 3, '2'], [5, 2, '3']]);
      assert.deepEqual([8, 10, 12].map((s) => t.depth(s)), [3, 2, 1]);
      assert.equal(t.returned(8), undefined);
      assert.equal(t.toLine(8, 'p.tam', 5), 10, 'run to a line passes the returns from it');
      const deepest = Array.from({ length: t.count }, (_, s) => t.depth(s)).indexOf(4);
      assert.ok(deepest > 0, 'three calls of fact are active at once');
      assert.deepEqual(t.stack(deepest).map((f) => f.routine), ['main', 'fact', 'fact', 'fact']);
      assert.deepEqual(t.stack(deepest).map((f) => f.line), [0, 8, 4, 4]);
      assert.equal(changes(t, deepest).n, '1');
      // Each caller shows what it saw when it made its call.
      assert.deepEqual(t.stack(deepest).slice(1).map((f) => t.variables(deepest, f.frame).find((v) => v.name === 'n').value), ['3', '2', '1']);
      const back = t.out(deepest);
      assert.equal(t.depth(back), 3);
      assert.equal(t.variables(back).find((v) => v.name === 'n').value, '2', 'the return gives the caller its own n back');
      assert.equal(t.variables(back).find((v) => v.name === 'n').changed, false, 'its own value, not a change');
      assert.equal(t.over(2), 10, 'over the call: the next step of this call');
      assert.equal(t.out(3), 10, 'out: the caller goes on');
      assert.equal(t.out(1), 12);
      assert.equal(t.back(t.next(4)), 4);
      assert.equal(printed(t, t.last), '6\n');
    }],
  ['returns of each type, a goto to a label on a statement\'s line, a stop in main',
    'rout half: rat (x: int)\n  return x / 2.0\n\nrout twice: str (s: str)\n  return s & s\n\nrout say(s: str)\n  _prim_cout s & nl\n\n' +
    'rout main\n  def i: int <- 2\n  #again say(twice("ab"))\n  i <- i - 1\n  cond i > 0\n    goto again\n  def h: rat <- half(3)\n  cond h > 1\n    _prim_stop\n  _prim_cout "never" & nl\n', '',
    [[1, 12, { i: '2' }], [4, 8, { s: 'abab' }], [9, 12, {}], [19, 17, { h: '1.500000' }]],
    (t) => {
      assert.deepEqual(lines(t), [11, 12, 5, 5, 8, 8, 13, 14, 15, 12, 5, 5, 8, 8, 13, 14, 16, 2, 2, 17, 18, 18]);
      assert.deepEqual(returns(t), [[3, 'abab'], [5, ''], [11, 'abab'], [13, ''], [18, '1.500000']]);
      assert.deepEqual([3, 5, 18].map((s) => t.returned(s).type), [7, 0, t.vars.find((v) => v.name === 'h').type], 'a str, none, a rat');
      assert.equal(t.reason, 'stopped');
      assert.equal(printed(t, t.last), 'abab\nabab\n');
    }],
  ['reading the console', 'rout main\n  def name: str\n  def x: rat\n  _prim_cout "Name? "\n  _prim_cin name\n  _prim_cin x\n  _prim_cout "Hi " & name & nl\n', 'Ann\n2.5\n',
    [[0, 2, {}], [1, 3, { name: '' }], [2, 4, { x: '0.000000' }], [4, 6, { name: 'Ann' }], [5, 7, { x: '2.500000' }]],
    (t) => {
      assert.equal(printed(t, 3), 'Name? ');
      assert.equal(printed(t, 3, 0), '');
      assert.equal(printed(t, 4, 0), 'Ann\n');
      assert.equal(printed(t, 5, 0), 'Ann\n2.5\n');
      assert.equal(printed(t, t.last), 'Name? Hi Ann\n');
    }],
  ['writing and reading a file', 'rout main\n  def name: str <- "notes.txt"\n  def text: str <- "first" & nl\n  def out: int\n  _prim_fio 1 out name\n  _prim_fio 4 out text\n  text <- "second" & nl\n  _prim_fio 4 out text\n  _prim_fio 2 out text\n  def in: int\n  def line: str\n  _prim_fio 0 in name\n  _prim_fio 3 in line\n  _prim_cout "read: " & line\n', '',
    [[12, 14, { line: 'first\n' }]],
    (t) => {
      const file = (s) => { const f = t.filesAt(s).get('notes.txt'); return f ? text(f) : null; };
      assert.equal(file(3), null, 'not there before the open ran');
      assert.equal(file(4), '');
      assert.equal(file(5), 'first\n', 'the write shows at the step after its line');
      assert.equal(file(6), 'first\n');
      assert.equal(file(7), 'first\nsecond\n');
      assert.equal(printed(t, t.last), 'read: first\n');
      assert.deepEqual([...t.filesAt(t.count + 1).keys()], ['notes.txt'], 'only the program\'s own files');
    }],
  ['ending in R03', 'rout main\n  def a: int <- 7\n  def b: int <- 0\n  _prim_cout "before" & nl\n  a <- a / b\n  _prim_cout "never" & nl\n', '',
    [[1, 3, { a: '7' }], [3, 5, {}]],
    (t) => {
      assert.equal(t.count, 5);
      assert.ok(t.isEnd(t.last));
      assert.equal(t.line[t.last], 5, 'the run ends at the line that divided');
      assert.equal(t.depth(t.last), 1, 'a report leaves the calls where it found them');
      assert.equal(t.reason, 'ended');
      assert.match(printed(t, t.last, 2), /^\*\* Error \(p\.tam:5\) R03: Divide by zero attempted\n/);
      assert.equal(printed(t, t.last - 1, 2), '');
      assert.equal(printed(t, t.last), 'before\n');
    }],
  ['past the step cap', 'rout main\n  def n: int\n  loop 1\n    n <- n + 1\n', '',
    [[2, 4, {}], [3, 3, { n: '1' }], [4, 4, {}]],
    (t) => {
      assert.equal(t.count, 200000);
      assert.equal(t.reason, 'step cap');
      assert.ok(t.isEnd(t.last));
      assert.equal(t.variables(t.last).find((v) => v.name === 'n').value, String(t.count / 2 - 1), 'two steps a pass: the test and the body');
    }],
];

for (const [name, program, stdin, steps, check] of kCases) {
  test(`step recording: ${name}`, async () => {
    const t = await trace(program, stdin);
    for (const [s, line, changed] of steps) {
      assert.equal(t.line[s], line, `the line of step ${s}`);
      assert.deepEqual(changes(t, s), changed, `the changes at step ${s}`);
    }
    check(t);
  });
}

test('step recording: _prim_stop in a routine ends the run there', async () => {
  const t = await trace('rout quit\n  _prim_cout "bye" & nl\n  _prim_stop\n\nrout main\n  def k: int <- 1\n  quit\n  k <- 2\n');
  assert.deepEqual(lines(t), [6, 7, 2, 3, 3]);
  assert.ok(t.isEnd(t.last));
  assert.deepEqual(t.stack(t.last - 1).map((f) => f.routine), ['main', 'quit']);
  assert.equal(t.stack(t.last).length, 0, 'a stop ends every call');
  assert.equal(t.reason, 'stopped');
  assert.equal(t.returns.size, 0);
  assert.equal(printed(t, t.last), 'bye\n');
  assert.equal(t.variables(t.last - 1, t.stack(t.last - 1)[0].frame).find((v) => v.name === 'k').value, '1');
});

test('step recording: a run the page ends at its output limit keeps its steps', async () => {
  const t = await trace('rout main\n  def n: int\n  loop 1\n    _prim_cout str n & nl\n    n <- n + 1\n', '', 1000);
  assert.ok(t.count > 100 && t.count < 1000, `${t.count} steps`);
  assert.ok(t.isEnd(t.last));
  assert.equal(t.reason, 'ended');
});

test('step recording: a recursion 60,000 deep is read in time linear in its steps', async () => {
  const t = await trace('rout down: int (n: int)\n  cond n = 0\n    return 0\n  return down(n - 1) + 1\n\nrout main\n  _prim_cout str down(60000) & nl\n');
  const deepest = t.count - 60004;
  assert.equal(t.depth(deepest), 60002);
  assert.equal(t.stack(deepest).length, 60002);
  assert.equal(t.variables(deepest).find((v) => v.name === 'n').value, '0');
  // Then only returns, the deepest first: down(n = 0) returns 0, ..., down(n = 60000) returns 60000, main.
  assert.equal(t.returns.size, 60002);
  assert.deepEqual([deepest + 1, deepest + 2, t.last - 2, t.last - 1].map((s) => [t.depth(s), t.returned(s).value]),
    [[60002, '0'], [60001, '1'], [2, '60000'], [1, '']]);
  assert.equal(t.out(deepest), deepest + 2, 'out: the caller\'s own return');
  assert.equal(t.depth(t.last), 0);
  assert.equal(printed(t, t.last), '60000\n');
});

test('step recording: a long value is cut, with the count of what was left out', async () => {
  const t = await trace('rout main\n  def s: str <- "x"\n  def k: int\n  loop k < 13\n    s <- s & s\n    k <- k + 1\n  _prim_cout "" \n');
  const v = t.variables(t.last).find((x) => x.name === 's').value;
  assert.equal(v, 'x'.repeat(4096) + `… (${8192 - 4096} more bytes)`);
});

test('step recording: memory per step of a long loop', async () => {
  const t = await trace('rout main\n  def n: int\n  loop n < 100000\n    n <- n + 1\n');
  assert.ok(t.count >= 100000);
  const perStep = t.recorded / t.count;
  const arrays = ['file', 'line', 'routine', 'top', 'sameFrame'].reduce((n, k) => n + t[k].BYTES_PER_ELEMENT, 0);
  console.log(`# ${t.count} steps: the recording ${perStep.toFixed(1)} bytes a step, the view's arrays ${arrays} bytes a step and one number and text per change`);
  assert.ok(perStep < 24, 'a step that changes one int, with the part its line computed, costs a few bytes');
});

// A step and the parts it carries share 256 bytes: a value's text is cut at
// 64 bytes, the parts past the budget are counted, and a step whose own
// change fills it keeps none.
test('step recording: the parts of the line just run, within the step budget', async () => {
  const y = 'y'.repeat(100);
  const t = await trace(`rout main\n  def s: str <- "${y}"\n  def n: int <- 7\n  n <- -n * 2 + int "3"\n` +
    '  _prim_cout s & s & s & s & s & s\n  s <- s & s & s & s & s & s\n');
  assert.deepEqual(t.partsBefore(3).values.map(([, v]) => v), ['-7', '-14', '3', '-11'], 'nested, in the order computed');
  assert.ok(t.partsBefore(3).values.every(([k], i, all) => i === 0 || k > all[i - 1][0]), 'each its own instruction');
  const cut = `${'y'.repeat(64)}… (`;
  const printing = t.partsBefore(4);
  assert.deepEqual(printing.values.map(([, v]) => v), [200, 300, 400].map((n) => `${cut}${n - 64} more bytes)`));
  assert.equal(printing.left, 2);
  const setting = t.partsBefore(5);
  assert.deepEqual([setting.values.length, setting.left], [0, 5], 'the change of s takes the whole budget');
  assert.equal(t.partsBefore(1), undefined, 'a literal computes nothing');
});
