// The step-through view in a real headless Chromium: a learner steps
// forwards and backwards, over and out of calls, runs to a line, looks at
// the calls and the variables, types input for a program that asks, and
// sees how a run ended. Screenshots are saved for a person to look at.
import test from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import fs from 'node:fs';
import os from 'node:os';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { shots, openPage, plainUrl, runs, setProgram } from './harness.mjs';

const kFact = 'rout fact: int (n: int)\n  cond n <= 1\n    return 1\n  def r: int <- fact(n - 1)\n  return n * r\n\n' +
  'rout main\n  def r: int <- fact(3)\n  _prim_cout "3! = " & str r & nl\n';

async function stepThrough(page, program) {
  await setProgram(page, program);
  const before = await runs(page);
  await page.click('#step-through');
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, before);
  await page.waitForSelector('#step-view');
}

const at = (page) => page.evaluate(() => Number(document.querySelector('#step-view').dataset.step));
const marked = (page, cls) => page.evaluate((c) => {
  const li = document.querySelector(`#step-view .step-lines li.${c}`);
  return li ? Number(li.querySelector('.step-lineno').textContent) : null;
}, cls);
const vars = (page) => page.evaluate(() => [...document.querySelectorAll('#step-view .step-vars tbody tr')]
  .map((tr) => [tr.querySelector('th')?.textContent, tr.querySelector('.step-value')?.textContent, tr.classList.contains('changed')]));
const endColours = new Map();  // the end box's colour for each way a run ends
async function endKind(page) {
  const [kind, colour] = await page.evaluate(() => {
    const box = document.querySelector('#step-view .step-end');
    return [box.dataset.end, getComputedStyle(box).backgroundColor];
  });
  endColours.set(kind, colour);
  return kind;
}
const returnLine = (page) => page.evaluate(() => {
  const p = document.querySelector('#step-view .step-return');
  return p.hidden ? null : p.textContent;
});
const calls = (page) => page.evaluate(() => [...document.querySelectorAll('#step-view .step-stack button')].map((b) => b.firstChild.textContent));

test('step through a recursive routine: next, back, over, out, run to a line, the calls and their variables', async () => {
  const page = await openPage();
  await stepThrough(page, kFact);
  assert.equal(await at(page), 0);
  assert.equal(await marked(page, 'now'), 8);
  assert.equal(await marked(page, 'done'), null);
  assert.deepEqual(await calls(page), ['main']);

  await page.click('#step-view button:has-text("Next")');
  assert.equal(await marked(page, 'now'), 2);
  assert.equal(await marked(page, 'done'), 8, 'the line just run is marked apart');
  // r is defined on line 4: not there yet.
  assert.deepEqual(await vars(page), [['n', '3', true]]);
  assert.deepEqual(await calls(page), ['fact(n = 3)', 'main']);

  // From the keyboard: → twice more is the second call of fact.
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await calls(page), ['fact(n = 2)', 'fact(n = 3)', 'main']);
  assert.deepEqual(await vars(page), [['n', '2', true]]);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await at(page), 2);
  assert.equal(await marked(page, 'now'), 4);

  // Run to line 3: the deepest call, three of fact at once.
  await page.click('#step-view .step-lineno:text-is("3")');
  assert.equal(await marked(page, 'now'), 3);
  assert.deepEqual(await calls(page), ['fact(n = 1)', 'fact(n = 2)', 'fact(n = 3)', 'main']);
  await page.screenshot({ path: path.join(shots, 'step-recursion-three-deep.png') });
  // A caller shows what it saw when it made its call.
  await page.click('#step-view .step-stack li:nth-child(3) button');
  assert.deepEqual((await vars(page)).map(([n, v]) => [n, v]), [['n', '3']]);
  assert.match(await page.textContent('#step-view .step-frame-note'), /when it made its call/);

  // Step out: the caller goes on at its line 5 with its own n back.
  await page.click('#step-view button:has-text("Step out")');
  assert.equal(await marked(page, 'now'), 5);
  assert.deepEqual(await calls(page), ['fact(n = 2)', 'fact(n = 3)', 'main']);
  assert.deepEqual(await vars(page), [['n', '2', false], ['r', '1', true]]);
  assert.equal(await returnLine(page), null);
  // The step before is the return of the deepest call, at its line 3.
  await page.keyboard.press('ArrowLeft');
  assert.equal(await returnLine(page), '↩ fact(n = 1) returns 1');
  assert.equal(await marked(page, 'returning'), 3);
  assert.equal(await marked(page, 'now'), null);
  assert.deepEqual(await calls(page), ['fact(n = 1)', 'fact(n = 2)', 'fact(n = 3)', 'main']);
  // Each call returns with its value, and its caller's next step follows.
  const returns = [];
  for (let k = 0; k < 6; k++) {
    await page.keyboard.press('ArrowRight');
    returns.push([await marked(page, 'returning') ?? await marked(page, 'now'), await returnLine(page)]);
  }
  assert.deepEqual(returns, [[5, null], [5, '↩ fact(n = 2) returns 2'], [5, null], [5, '↩ fact(n = 3) returns 6'], [9, null], [9, '↩ main returns no value']]);
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await page.screenshot({ path: path.join(shots, 'step-return.png') });

  // Step over from main's first line: the whole computation, then line 9.
  await page.click('#step-view button:has-text("Start")');
  await page.click('#step-view button:has-text("Step over")');
  assert.equal(await marked(page, 'now'), 9);
  assert.deepEqual(await vars(page), [['r', '6', true]]);
  assert.equal(await page.textContent('#step-view .step-output'), '');
  await page.keyboard.press('End');
  assert.equal(await page.textContent('#step-view .step-output'), '3! = 6\n');
  assert.match(await page.textContent('#step-view .step-end'), /The program ended normally/);
  assert.match(await page.textContent('#step-view .step-where'), /Step 15 of 15: the program ended/);
  assert.equal(await endKind(page), 'ended');
  await page.screenshot({ path: path.join(shots, 'step-ends-normally.png') });
  // A line that does not run again says so, and the step stays.
  await page.click('#step-view .step-lineno:text-is("2")');
  assert.equal(await at(page), 14);
  assert.match(await page.textContent('#step-view .step-notice'), /Line 2 does not run after this step/);
  // The slider goes anywhere.
  await page.locator('#step-view input[type="range"]').fill('5');
  assert.equal(await at(page), 5);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#step-view').count(), 0);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'step-through');
  assert.deepEqual(page.errors, []);
});

const parts = (page) => page.evaluate(() => [...document.querySelectorAll('#step-view .step-part')]
  .map((li) => [li.querySelector('.step-part-text').textContent, li.querySelector('.step-value').textContent, Number(li.dataset.depth),
    li.querySelector('.step-part-why') ? 'made it false' : '']));

// What the console prints for each expression, one a line, in a program where x is 1.
function printed(expressions) {
  const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
  const native = path.join(process.env.TAMI_NATIVE_BUILD || path.join(root, 'build'), 'tami');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parts-'));
  const file = path.join(dir, 'p.tam');
  fs.writeFileSync(file, 'rout main\n  def x: int <- 1\n' + expressions.map((e) => `  _prim_cout ${e}\n  _prim_cout nl\n`).join(''));
  try {
    return execFileSync(native, [file], { encoding: 'utf8' }).split('\n').slice(0, -1);
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
}

test('the line just run, part by part: the and trap, and a false test with the part that made it false', async () => {
  const page = await openPage();
  await stepThrough(page, 'rout main\n  def x: int <- 1\n  cond x > 3 and x < 10\n    _prim_cout "between" & nl\n' +
    '  cond (x > 3) and (x < 10)\n    _prim_cout "no" & nl\n');
  assert.equal(await page.locator('#step-view .step-parts').isHidden(), true, 'no line run yet');
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.locator('#step-view .step-parts').isHidden(), true, 'a definition of a literal computes nothing');
  await page.keyboard.press('ArrowRight');
  assert.equal(await marked(page, 'done'), 3);
  // and binds like *: x > (3 and x), then < 10, true for x = 1.
  const [and, greater, whole] = printed(['3 and x', 'x > (3 and x)', '(x > (3 and x)) < 10']);
  assert.deepEqual(await parts(page), [['3 and x', and, 2, ''], ['x > (3 and x)', greater, 1, ''], ['(x > (3 and x)) < 10', whole, 0, '']]);
  assert.deepEqual([and, greater, whole], ['1.000000', '0.000000', '1.000000']);
  assert.match(await page.textContent('#step-view .step-parts'), /line 3: cond x > 3 and x < 10/);
  await page.locator('#step-view .step-parts').screenshot({ path: path.join(shots, 'step-parts-and-trap.png') });
  await page.screenshot({ path: path.join(shots, 'step-parts-and-trap-view.png') });
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await parts(page), [['"between" & nl', 'between↵\n', 0, '']]);
  await page.keyboard.press('ArrowRight');
  assert.deepEqual(await parts(page), [['x > 3', '0.000000', 1, 'made it false'], ['x < 10', '1.000000', 1, ''],
    ['(x > 3) and (x < 10)', '0.000000', 0, '']]);
  assert.match(await page.textContent('#step-view .step-parts'), /The test is false, so its block is left out/);
  assert.equal(await page.locator('#step-view .step-part.false').count(), 2);
  await page.locator('#step-view .step-parts').screenshot({ path: path.join(shots, 'step-parts-false-test.png') });
  assert.deepEqual(page.errors, []);
});

test('a loop after many steps, and a run past the step cap', async () => {
  const page = await openPage();
  await stepThrough(page, 'rout main\n  def n: int\n  def text: str <- "tick" & nl\n  loop 1\n    n <- n + 1\n');
  const total = await page.evaluate(() => Number(document.querySelector('#step-view input[type="range"]').max) + 1);
  assert.equal(total, 200000);
  await page.locator('#step-view input[type="range"]').fill('150000');
  // Two steps a pass: the loop's test, then its body.
  assert.deepEqual(await vars(page), [['n', '74999', true], ['text', 'tick↵\n', false]]);
  assert.equal(await marked(page, 'now'), 4);
  await page.keyboard.press('ArrowRight');
  assert.equal(await marked(page, 'now'), 5);
  await page.keyboard.press('ArrowRight');
  assert.equal(await marked(page, 'now'), 4, 'the test again');
  await page.screenshot({ path: path.join(shots, 'step-loop-many-steps.png') });
  await page.keyboard.press('End');
  assert.match(await page.textContent('#step-view .step-end'), /stopped after 200,000 steps/);
  assert.equal(await endKind(page), 'cap');
  assert.deepEqual(page.errors, []);
});

test('a run ending in a report shows the report and its explanation at the last step', async () => {
  const page = await openPage();
  await stepThrough(page, 'rout main\n  def a: int <- 7\n  def b: int <- 0\n  _prim_cout "before" & nl\n  a <- a / b\n  _prim_cout "never" & nl\n');
  await page.keyboard.press('End');
  assert.equal(await marked(page, 'done'), 5);
  assert.equal(await marked(page, 'failed'), 5, 'the line the report stopped at');
  assert.equal(await marked(page, 'now'), null);
  const end = await page.textContent('#step-view .step-end');
  assert.match(end, /R03: Divide by zero attempted/);
  assert.equal(await endKind(page), 'report');
  assert.match(await page.textContent('#step-view .step-where'), /ended on an error/);
  await page.waitForFunction(() => document.querySelector('#step-view .step-explain').textContent.length > 20);
  assert.match(await page.textContent('#step-view .step-explain'), /zero/i);
  assert.match(await page.textContent('#step-view .step-output'), /^before\n\*\* Error \(main\.tam:5\) R03/);
  await page.screenshot({ path: path.join(shots, 'step-ends-in-report.png') });
  await page.keyboard.press('Home');
  assert.equal(await page.locator('#step-view .step-end').isHidden(), true);
  assert.deepEqual(page.errors, []);
});

test('a stop ends the run in words and a colour of its own', async () => {
  const page = await openPage();
  await stepThrough(page, 'rout quit\n  _prim_cout "bye" & nl\n  _prim_stop\n\nrout main\n  quit\n  _prim_cout "never" & nl\n');
  await page.keyboard.press('End');
  assert.equal(await endKind(page), 'stopped');
  assert.match(await page.textContent('#step-view .step-end'), /stopped at the _prim_stop of line 3 of main\.tam: nothing after it ran/);
  assert.equal(await marked(page, 'done'), 3);
  await page.screenshot({ path: path.join(shots, 'step-ends-at-stop.png') });
  assert.equal(endColours.size, 4, 'a normal end, a limit, a report and a stop were seen');
  assert.equal(new Set(endColours.values()).size, 4, `four colours: ${[...endColours].join('; ')}`);
  assert.deepEqual(page.errors, []);
});

test('input typed while the run asks, and a file written, appear at their steps', async () => {
  const page = await openPage();
  await setProgram(page, 'rout main\n  def name: str\n  def out: int\n  def path: str <- "hi.txt"\n  _prim_cout "Name? "\n  _prim_cin name\n' +
    '  _prim_fio 1 out path\n  _prim_fio 4 out name\n  _prim_fio 2 out name\n  _prim_cout "Hi " & name & nl\n');
  await page.fill('#stdin', '');
  const before = await runs(page);
  await page.click('#step-through');
  await page.waitForSelector('#input-line:not([hidden])');
  await page.fill('#line', 'Ann');
  await page.press('#line', 'Enter');
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, before);
  await page.waitForSelector('#step-view');
  await page.click('#step-view .step-lineno:text-is("7")');
  assert.deepEqual((await vars(page)).find(([n]) => n === 'name'), ['name', 'Ann', true]);
  assert.equal(await page.textContent('#step-view .step-output'), 'Name? Ann\n');
  assert.match(await page.textContent('#step-view .step-files'), /None yet/);
  await page.click('#step-view .step-lineno:text-is("9")');
  assert.match(await page.textContent('#step-view .step-files'), /hi\.txt \(3 bytes\)\s*Ann/);
  assert.deepEqual(page.errors, []);
});

test('without isolation the input comes up front; the time to record 100,000 steps', async () => {
  const page = await openPage(plainUrl);
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  await page.fill('#stdin', '3\n');
  const heapBefore = await heap();
  const started = Date.now();
  await stepThrough(page, 'rout main\n  def k: int\n  _prim_cin k\n  def n: int\n  loop n < 50000 * k\n    n <- n + 1\n');
  const ms = Date.now() - started;
  const perStep = ((await heap()) - heapBefore);
  const total = await page.evaluate(() => Number(document.querySelector('#step-view input[type="range"]').max) + 1);
  assert.ok(total > 150000);
  console.log(`# ${total} steps recorded and shown in ${ms} ms (${(ms * 100000 / total).toFixed(0)} ms per 100,000 steps); ` +
    `the page's heap grew by ${(perStep / total).toFixed(1)} bytes a step`);
  await page.click('#step-view .step-lineno:text-is("4")');
  assert.deepEqual((await vars(page)).find(([n]) => n === 'k'), ['k', '3', true]);
  assert.deepEqual(page.errors, []);
});
