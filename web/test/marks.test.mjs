// The marks of the reports that end a compile, in a real headless Chromium:
// each fatal report the page can meet is marked on its range with its
// particulars and mend, as a counted one is; the marks of an older text go as
// soon as the text changes; the worker answers every job, a failed one too;
// and no golden program leaves an error in the page or a worker.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { root, shots, read, openPage, setProgram } from './harness.mjs';

const lines = (first, count, line) => [first, ...Array.from({ length: count }, (_, i) => line(i))].join('\n') + '\n';

// [code, program, marked line, marked text, particulars, mend's start]. The
// generated ones are the reports page's own examples. The page's file is
// main.tam, so `$main` includes the file being read.
const kFatal = [
  ['F12', 'rout main\n  5 + 5\n', 2, '5', '<int_literal>', 'Tamrel\'s comments'],
  ['F13', '{ the program below\nrout main\n  _prim_cout "hi"\n', 1, '{ the program below', '', 'close the comment'],
  ['F15', lines('rout main', 256, (i) => '\t'.repeat((i + 1) / 5 | 0) + ' '.repeat((i + 1) % 5) + '_prim_cout 1'),
    257, '_prim_cout 1', '256', 'indent only the lines of a block'],
  ['F16b', 'rout main\n    def a: int\n  def b: int\n', 3, 'def b: int', '', 'indent every line of a block'],
  ['F21', 'rout main\n  _prim_cout "one"\n\nrout main\n  _prim_cout "two"\n', 4, 'main', 'main; first defined at main.tam:1', 'rename one'],
  ['F32', 'rout twice(n: int)\n  _prim_cout n * 2\n\nrout main\n  twice(1, 2)\n', 5, '2',
    'routine: twice, which takes 1 parameter; argument 2: int; 2 arguments given', 'twice takes 1 argument: twice(int)'],
  ['F33', 'rout square: int (n: int)\n  return n * n\n\nrout main\n  _prim_cout str square(2.5) & nl\n', 5, '2.5',
    'routine: square, which takes 1 parameter; argument 1: rat; parameter 1: int; 1 argument given', 'square(int 2.5)'],
  ['F35', 'rout hello\n  _prim_cout "hi"\n\nrout main\n  _prim_cout hello\n', 5, 'hello', 'hello', 'call it as a statement'],
  ['F42', lines('rout main\n  def n: int <- {', 11, () => '} ' + '('.repeat(100) + ' {') + '} 1\n', 13, '(', '', 'compute in steps'],
  ['I04', lines('rout main', 8192, () => '  _prim_stop'), 8192, '_prim_stop', '', 'split the work into routines'],
  ['I05', lines('rout main\n  def n: int <- 1\n  n <- 0 {', 26, () => '} ' + '+ (- n '.repeat(10) + '{') + '}' + ')'.repeat(260) + '\n',
    29, '+', '', 'compute the expression in steps'],
  ['P04', '$missing\nrout main\n  _prim_cout "hi"\n', 1, '$missing', 'missing; Also attempted with ".tam"', 'check the name'],
  ['P05', '$main\nrout main\n  _prim_cout "hi"\n', 1, '$main', 'main', 'include each library once'],
  // Counted, not fatal: the end of the input inside a text, marked after the last line.
  ['F04', 'rout main\n  _prim_cout "unfinished\n', 3, ' ', '', 'close the text'],
];

// Types the program's last visible character as a key, after the rest comes
// in as a paste would, and returns the time from that key to the first error
// mark, as the page saw it.
async function typeLastKey(page, text) {
  const at = text.trimEnd().length - 1;
  await page.evaluate(([rest, caret]) => {
    const code = document.querySelector('#code');
    code.value = rest;
    code.dispatchEvent(new InputEvent('input', { inputType: 'insertFromPaste' }));
    code.setSelectionRange(caret, caret);
    window.lastKey = 0;
    window.marked = 0;
    document.addEventListener('keydown', () => { window.lastKey = performance.now(); }, { once: true, capture: true });
    new MutationObserver((_, watcher) => {
      if (!window.lastKey || !document.querySelector('#marks .mark-error')) return;
      window.marked = performance.now();
      watcher.disconnect();
    }).observe(document.querySelector('#marks'), { childList: true, subtree: true });
  }, [text.slice(0, at) + text.slice(at + 1), at]);
  await page.focus('#code');
  await page.keyboard.type(text[at]);
  await page.waitForFunction(() => window.marked > 0);
  return page.evaluate(() => Math.round(window.marked - window.lastKey));
}

test('every fatal report the page can meet is marked on its range, with its particulars and mend', async () => {
  const page = await openPage();
  const times = [];
  for (const [code, text, line, marked, particulars, mend] of kFatal) {
    times.push(`${code} ${await typeLastKey(page, text)}`);
    const marks = await page.locator('#marks .mark-error').evaluateAll((els) => els.map((e) => [Number(e.dataset.line), e.textContent]));
    assert.deepEqual(marks[0], [line, marked], code);
    await page.click(`#gutter .marked-error >> text="${line}"`);
    const tip = page.locator('#mark-tip');
    await tip.waitFor({ state: 'visible' });
    const item = tip.locator('.tip-error').first();
    assert.match(await item.locator('.tip-what').textContent(), new RegExp(`^Error ${code}: `), code);
    assert.equal(await item.locator('.tip-particulars').count() ? await item.locator('.tip-particulars').textContent() : '',
      particulars ? ` (${particulars})` : '', code);
    const helps = await item.locator('.tip-mend').textContent();
    assert.ok(helps.startsWith(`What helps: ${mend}`), `${code}: ${helps}`);
    assert.equal(await item.locator('a').getAttribute('href'), `reports.html#${code.toLowerCase()}`);
  }
  fs.writeFileSync(path.join(shots, 'fatal-marks.txt'), `ms from the last key to the mark: ${times.join(', ')}\n`);
  console.log(`ms from the last key to the mark: ${times.join(', ')}`);
  assert.deepEqual([page.errors, page.consoleErrors], [[], []]);
});

test('the marks of an older text go as soon as the text changes, before the pause ends', async () => {
  const page = await openPage();
  const text = 'rout main\n  def i: int <- "a"\n  i <- 1 +\n';
  await setProgram(page, text);
  await page.waitForFunction(() => document.querySelectorAll('#marks .mark-error').length === 2);
  // Counted after the editor has taken the key: the marks are gone at once.
  await page.evaluate((caret) => {
    document.addEventListener('input', () => { window.marksAfterKey = document.querySelectorAll('#marks .mark-error').length; });
    document.querySelector('#code').setSelectionRange(caret, caret);
  }, text.indexOf('a"'));
  await page.focus('#code');
  await page.keyboard.type('b');
  assert.equal(await page.evaluate(() => window.marksAfterKey), 0);
  // The pass after the pause marks the new text.
  await page.waitForFunction(() => document.querySelector('#marks .mark-error')?.textContent === '"ba"');
  assert.deepEqual([page.errors, page.consoleErrors], [[], []]);
});

// Every .tam file of a case folder, named as the case names them.
function caseSources(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const name = prefix + e.name;
    if (e.isDirectory() && !e.name.startsWith('expected')) return caseSources(path.join(dir, e.name), `${name}/`);
    return e.isFile() && e.name.endsWith('.tam') ? [[name, [...fs.readFileSync(path.join(dir, e.name))]]] : [];
  });
}

// The golden cases at the compiler's deepest nesting and one level past it,
// with the file of each that holds what the console gives.
const kDeep = [['compiler/nesting-of-1000-levels-accepted', 'files/out.kel'], ['compiler/fatal-expression-nested-too-deeply', 'stderr']];
const caseArgs = (name) => fs.readFileSync(path.join(root, 'tests/golden', name, 'args'), 'utf8').split('\n').filter(Boolean);

test('the worker answers every job: a job that throws fails at once, the next ones run; no golden program leaves an error', async () => {
  const page = await openPage();
  const golden = path.join(root, 'tests/golden');
  const jobs = [];
  for (const area of fs.readdirSync(golden, { withFileTypes: true }).filter((e) => e.isDirectory())) {
    for (const kase of fs.readdirSync(path.join(golden, area.name))) {
      const sources = caseSources(path.join(golden, area.name, kase));
      for (const main of sources) jobs.push([`${area.name}/${kase}/${main[0]}`, [main, ...sources.filter((s) => s !== main)]]);
    }
  }
  assert.ok(jobs.length > 100, `${jobs.length} golden programs`);
  const answers = await page.evaluate(async ({ all, deep }) => {
    const { jobWorker } = await import('./jobs.mjs');
    const module = await WebAssembly.compile(await (await fetch('tami.wasm')).arrayBuffer());
    const run = jobWorker(module);
    const hello = [['m.tam', new TextEncoder().encode('rout main\n  _prim_cout "hi" & nl\n')]];
    const seen = {
      // Files that are not a list: the run and the diagnostics each throw.
      brokenRun: await run({ files: 42, args: ['m.tam'] }, 60_000),
      brokenDiagnose: await run({ kind: 'diagnose', files: 42 }, 60_000),
      nextRun: (await run({ files: hello, args: ['m.tam'] }, 60_000)).stdout,
      golden: [],
      deep: [],
    };
    for (const [name, files] of all) {
      const d = await run({ kind: 'diagnose', files: files.map(([n, bytes]) => [n, new Uint8Array(bytes)]) }, 60_000);
      if (!d.diagnostics) seen.golden.push([name, d.failed ?? d]);
    }
    // Now that the engine has optimised the compiler, the deepest nesting it
    // accepts still compiles, and one level more is the console's report.
    for (const [name, files, args] of deep) {
      const r = await run({ files: files.map(([n, bytes]) => [n, new Uint8Array(bytes)]), args }, 60_000);
      seen.deep.push([name, r.failed ?? r.abort, r.stderr, r.files && new TextDecoder().decode(new Map(r.files).get('out.kel'))]);
    }
    run.close();
    return seen;
  }, { all: jobs, deep: kDeep.map(([name]) => [name, caseSources(path.join(golden, name)), caseArgs(name)]) });
  assert.match(answers.brokenRun.failed, /\S/);
  assert.match(answers.brokenDiagnose.failed, /\S/);
  assert.equal(answers.nextRun, 'hi\n');
  assert.deepEqual(answers.golden, []);
  for (const [i, [name, expected]] of kDeep.entries()) {
    const [, failed, stderr, listing] = answers.deep[i];
    assert.equal(failed, null, name);
    assert.equal(expected === 'files/out.kel' ? listing : stderr, read(path.join(golden, name), `expected_${expected}`).toString(), name);
  }
  assert.deepEqual([page.errors, page.consoleErrors], [[], []]);
});
