// The page as a place to learn, in a real headless Chromium: marks in the
// code while typing, no work lost, input shown where it was read, the phone
// layout, the guide and the exercises in the page, the run-time library's
// ends explained, and the editor left from the keyboard. Screenshots go to
// build-web/screenshots for a person to look at.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { documentExamples } from '../docs.mjs';
import { encodeProgram } from '../share.mjs';
import {
  root, build, shots, read, isolatedUrl, plainUrl, openPage, run, setProgram, chooseExample, printed,
} from './harness.mjs';

const kPhone = { width: 390, height: 844 };
const shot = (page, name) => page.screenshot({ path: path.join(shots, `${name}.png`) });

// Waits until the marks in the code are on these lines.
const markedLines = (page) => page.locator('#marks .mark-error').evaluateAll((els) => els.map((e) => e.dataset.line));
async function waitForMarks(page, lines) {
  await page.waitForFunction((want) => JSON.stringify([...document.querySelectorAll('#marks .mark-error')]
    .map((e) => e.dataset.line)) === want, JSON.stringify(lines));
}

const kTwoErrors = 'rout main\n  def i: int <- "a"\n  _prim_cout "fine" & nl\n  i <- 1 +\n';
const markTexts = (page, severity) => page.locator(`#marks .mark-${severity}`).evaluateAll((els) => els.map((e) => [e.dataset.line, e.textContent]));

test('reports are marked in the code while typing, and a report in the console leads to its line', async () => {
  for (const [viewport, name] of [[undefined, 'desktop'], [kPhone, 'phone']]) {
    const page = await openPage(isolatedUrl, viewport);
    await setProgram(page, kTwoErrors);
    await waitForMarks(page, ['2', '4']);
    // Nothing ran: the marks come from compiling only.
    assert.equal(await page.textContent('#console'), '');
    // Each report is marked on its range: the operand that does not fit, the place the expression breaks off.
    assert.deepEqual(await markTexts(page, 'error'), [['2', '"a"'], ['4', '+']]);
    assert.deepEqual(await page.locator('#gutter .marked-error').allTextContents(), ['2\n', '4\n']);
    // The cursor on a marked line shows what is wrong there and where to read more.
    await page.click('#gutter .marked-error >> nth=0');
    const tip = page.locator('#mark-tip');
    await tip.waitFor({ state: 'visible' });
    assert.match(await tip.textContent(), /Error F11: Type is incompatible/);
    assert.match(await tip.textContent(), /What helps: convert explicitly/);
    assert.equal(await tip.locator('a').getAttribute('href'), 'reports.html#f11');
    // A report that follows another on its line says so, as the language server does.
    await page.click('#gutter .marked-error >> nth=1');
    await tip.waitFor({ state: 'visible' });
    assert.match(await tip.textContent(), /Error F11: .*probably a consequence of the report before it on this line/s);
    // Mending the line takes its mark away on the next pass.
    await setProgram(page, kTwoErrors.replace('"a"', '2'));
    await waitForMarks(page, ['4']);

    // A trap the console cannot report is marked as a warning, with what helps.
    await setProgram(page, 'rout main\n  def x: int <- 5\n  cond x > 3 and x < 10\n    _prim_cout "in" & nl\n');
    await page.waitForSelector('#marks .mark-warning');
    assert.deepEqual(await markTexts(page, 'error'), []);
    // The pointer over the marked range shows the tip.
    await page.mouse.move(...await page.locator('#marks .mark-warning').evaluate((e) => {
      const r = e.getBoundingClientRect();
      return [r.left + r.width / 2, r.top + r.height / 2];
    }));
    await tip.waitFor({ state: 'visible' });
    assert.match(await tip.textContent(), /^Warning: and binds more tightly than .*What helps: put each comparison in parentheses/s);
    assert.deepEqual((await tip.locator('.tip-what code').allTextContents()).slice(0, 2), ['and', '>']);
    if (name === 'desktop') await shot(page, 'desktop-warning-on-hover');

    await setProgram(page, kTwoErrors);
    const result = await run(page);
    assert.match(result.status, /^3 reports: the program did not run\.$/);
    await waitForMarks(page, ['2', '4']);
    await page.screenshot({ path: path.join(shots, `${name}-compile-error-marks.png`), fullPage: name === 'phone' });
    // A report's place is a link to the line: the cursor lands on its text.
    await page.click('#console .report >> nth=1 >> a.goto');
    const caret = await page.evaluate(() => {
      const code = document.querySelector('#code');
      return [document.activeElement === code, code.value.slice(0, code.selectionStart).split('\n').length, code.selectionStart];
    });
    assert.deepEqual(caret, [true, 4, kTwoErrors.indexOf('i <- 1 +')]);
    assert.deepEqual(page.errors, []);
  }
});

test('no work lost: an example asks before replacing and can be undone; a link never overwrites saved work', async () => {
  const page = await openPage();
  const mine = 'rout main\n  _prim_cout "my own work" & nl\n';
  await setProgram(page, mine);
  // Saying no keeps everything.
  const dialog = page.waitForEvent('dialog');
  await page.selectOption('#examples', 'factorial');
  const asked = await dialog;
  const question = asked.message();
  await asked.dismiss();
  await page.waitForTimeout(100);
  assert.match(question, /Replace the files of “My program” with the example factorial\? You can undo this\./);
  assert.equal(await page.inputValue('#code'), mine);
  // Saying yes replaces them, and Undo brings them back.
  await chooseExample(page, 'factorial');
  assert.notEqual(await page.inputValue('#code'), mine);
  await page.click('#undo-replace');
  assert.equal(await page.inputValue('#code'), mine);
  assert.deepEqual(await page.locator('#tabs button').allTextContents(), ['main.tamruns']);

  // A shared link opens as a program of its own; the saved one stays.
  await page.click('#share');
  await page.waitForFunction(() => document.querySelector('#share-url').value !== '');
  const link = await page.inputValue('#share-url');
  await setProgram(page, mine.replace('my own', 'newer'));
  await page.waitForTimeout(400);  // saved
  await page.goto(link);
  await page.waitForSelector('body[data-ready="1"]');
  assert.equal(new URL(page.url()).hash, '', 'the fragment is gone once the program is in');
  assert.deepEqual(await page.locator('#programs option').allTextContents(), ['My program', 'From a link: main.tam']);
  assert.equal(await page.inputValue('#code'), mine);
  await page.selectOption('#programs', { label: 'My program' });
  assert.equal(await page.inputValue('#code'), mine.replace('my own', 'newer'));
  // A reload shows the saved work, not the link again.
  await page.reload();
  await page.waitForSelector('body[data-ready="1"]');
  assert.equal(await page.locator('#programs option').count(), 2);
  assert.equal(await page.inputValue('#code'), mine.replace('my own', 'newer'));

  // New, Rename in place, Delete; each program keeps its own input.
  await page.fill('#stdin', 'input of my program\n');
  await page.click('#new-program');
  await page.fill('#program-name', 'Second try');
  await page.press('#program-name', 'Enter');
  assert.equal(await page.inputValue('#stdin'), '');
  assert.deepEqual(await page.locator('#programs option').allTextContents(), ['My program', 'From a link: main.tam', 'Second try']);
  await page.selectOption('#programs', { label: 'My program' });
  assert.equal(await page.inputValue('#stdin'), 'input of my program\n');
  await page.selectOption('#programs', { label: 'Second try' });
  page.once('dialog', (d) => d.accept());
  await page.click('#delete-program');
  assert.deepEqual(await page.locator('#programs option').allTextContents(), ['My program', 'From a link: main.tam']);
  assert.deepEqual(page.errors, []);
});

test('the editor: undo and redo, data files plain, and Escape then Tab leaves it', async () => {
  const page = await openPage();
  await setProgram(page, 'rout main\n');
  await page.focus('#code');
  await page.keyboard.press('End');
  await page.keyboard.press('Control+End');
  await page.keyboard.type('x');
  assert.equal(await page.inputValue('#code'), 'rout main\nx');
  await page.keyboard.press('Control+z');
  assert.equal(await page.inputValue('#code'), 'rout main\n');
  await page.keyboard.press('Control+Shift+z');
  assert.equal(await page.inputValue('#code'), 'rout main\nx');
  // Tab indents and stays; Escape then Tab moves on.
  await page.keyboard.press('Tab');
  assert.equal(await page.inputValue('#code'), 'rout main\nx  ');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'code');
  await page.keyboard.press('Escape');
  await page.keyboard.press('Tab');
  assert.notEqual(await page.evaluate(() => document.activeElement.id), 'code');
  assert.equal(await page.inputValue('#code'), 'rout main\nx  ');
  // A data file is not coloured as a program.
  await page.click('#new-file');
  await page.press('#file-name', 'Enter');
  await setProgram(page, 'rout main "text" 12\n');
  // Colours are painted once per frame, while the line numbers follow at once
  // (a change hides the marks), so wait for the colours' own copy of the text.
  await page.waitForFunction(() => document.querySelector('#highlight').textContent === 'rout main "text" 12\n\n');
  assert.equal(await page.textContent('#gutter'), '1\n2\n');
  assert.equal(await page.locator('#highlight span').count(), 0);
  // The program itself is coloured.
  await page.click('#tabs button >> nth=0');
  assert.ok(await page.locator('#highlight span').count() > 0);
});

test('input given up front shows where it was read; reading past its end is said once, after the output', async () => {
  const page = await openPage(plainUrl);
  await setProgram(page, 'rout main\n  def a: str\n  def b: str\n  def c: int\n' +
    '  _prim_cout "first? "\n  _prim_cin a\n  _prim_cout "second? "\n  _prim_cin b\n  _prim_cout "third? "\n  _prim_cin c\n' +
    '  _prim_cout "[" & a & "][" & b & "][" & str c & "]" & nl\n');
  await page.fill('#stdin', 'one\n');
  const result = await run(page);
  assert.equal(result.console, 'first? second? third? [one][][0]\n');
  assert.equal(result.shown, 'first? one\nsecond? third? [one][][0]\n' +
    'The program read past the end of its input: it got an empty text or 0 there.\n');
  assert.equal(await page.locator('#console .page-note').count(), 1);
  // Enough input: no note.
  await page.fill('#stdin', 'one\ntwo\n3\n');
  const enough = await run(page);
  assert.equal(enough.shown, 'first? one\nsecond? two\nthird? 3\n[one][two][3]\n');
});

test('on a phone, after Run the first line of the output is on screen', async () => {
  const page = await openPage(isolatedUrl, kPhone);
  await chooseExample(page, 'factorial');
  await page.click('#run-normal');
  await page.waitForFunction(() => document.querySelector('#console').textContent !== '' && !document.body.classList.contains('running'));
  const box = await page.evaluate(() => {
    const range = document.createRange();
    const con = document.querySelector('#console');
    range.setStart(con.firstChild, 0);
    range.setEnd(con.firstChild, 1);
    const r = range.getBoundingClientRect();
    return { top: r.top, bottom: r.bottom, width: document.documentElement.scrollWidth };
  });
  assert.ok(box.top >= 0 && box.bottom <= kPhone.height, `first output line at ${box.top}-${box.bottom}`);
  assert.ok(box.width <= kPhone.width, `no sideways scrolling (${box.width} px)`);
  await shot(page, 'phone-after-run');
  // More output than the console shows: it follows the output to its end,
  // and its newest line stays above the Run bar fixed at the screen's bottom.
  await setProgram(page, 'rout main\n  def i: int <- 1\n  #top\n  _prim_cout "line " & str i & nl\n' +
    '  i <- i + 1\n  cond i <= 100\n    goto top\n');
  assert.equal((await run(page)).console.split('\n').at(-2), 'line 100');
  const last = await page.evaluate(() => {
    const con = document.querySelector('#console');
    const range = document.createRange();
    range.selectNodeContents(con);
    const lines = [...range.getClientRects()];
    return { line: Math.round(lines.at(-1).bottom), console: Math.round(con.getBoundingClientRect().bottom),
      followed: con.scrollHeight - con.scrollTop - con.clientHeight, bar: document.querySelector('#run-bar').getBoundingClientRect().top };
  });
  assert.ok(last.followed < 4, `the console shows its end (${last.followed} px below)`);
  assert.ok(last.line <= last.bar && last.console <= last.bar, `newest line at ${last.line}, console to ${last.console}, Run bar from ${last.bar}`);
  await shot(page, 'phone-after-a-long-run');
  const desktop = await openPage();
  await chooseExample(desktop, 'library');
  await desktop.fill('#stdin', read(root, 'tests/golden/interp/example-library/stdin').toString());
  await run(desktop);
  await shot(desktop, 'desktop-after-run');
});

test('the guide: every example opens in the playground, with its input and data files', async () => {
  for (const [viewport, name] of [[undefined, 'desktop'], [kPhone, 'phone']]) {
    const page = await openPage(isolatedUrl, viewport);
    await page.goto(new URL('guide.html', isolatedUrl).href);
    await shot(page, `${name}-guide`);
    assert.equal(await page.getAttribute('#back', 'href'), 'index.html');
    assert.match(await page.textContent('main'), /In the playground page, nothing needs\s+installing/);
    const opens = page.locator('.open-example a');
    assert.ok(await opens.count() >= 20, 'the examples carry links');
    if (name === 'phone') continue;
    // The example that reads a data file: its output block is the one after the link.
    const poem = page.locator('pre:has-text("roses are red") ~ p.open-example a').first();
    const expected = await page.locator('p.open-example:has(a) + pre').first().textContent();
    await opens.first().click();
    await page.waitForSelector('body[data-ready="1"]');
    assert.equal((await run(page)).console, expected);
    await page.goto(new URL('guide.html', isolatedUrl).href);
    await poem.click();
    await page.waitForSelector('body[data-ready="1"]');
    assert.deepEqual(await page.locator('#tabs button').allTextContents(), ['prog.tamruns', 'poem.txt']);
    assert.equal((await run(page)).console, '1: roses are red\n2: violets are blue\n');
  }
});

test('the guide: each example run from its link prints what the guide shows', async () => {
  // The examples a plain Run reproduces: no options on their command line,
  // an exact output or exact reports (the console shows one or the other).
  const shown = (e) => e.results.filter((r) => r.kind !== 'file');
  const examples = documentExamples(read(root, 'doc/guide.md').toString())
    .filter((e) => !e.options.length && shown(e).length === 1 && !shown(e)[0].arg);
  assert.ok(examples.length >= 20, `${examples.length} examples`);
  const page = await openPage();
  for (const { program, results } of examples) {
    await page.goto(new URL('index.html', isolatedUrl).href + await encodeProgram(program));
    await page.waitForSelector('body[data-ready="1"]');
    const expected = results.find((r) => r.kind !== 'file').text;
    assert.equal((await run(page)).console, expected, program.files[0][1]);
  }
});

test('an exercise is checked in the page, with the kit\'s verdicts, and its state kept', async () => {
  // Solutions never ship with the page.
  const site = path.join(build, 'site');
  const shipped = fs.readdirSync(site, { recursive: true }).map((f) => String(f));
  assert.ok(!shipped.some((f) => f.includes('solution')), 'no solutions folder');
  const solution = read(root, 'exercises/solutions/01-greeting.tam').toString();
  assert.ok(!read(site, 'exercises/index.json').toString().includes(JSON.stringify(solution).slice(1, -1)));

  for (const [viewport, name] of [[undefined, 'desktop'], [kPhone, 'phone']]) {
    const page = await openPage(isolatedUrl, viewport);
    await page.selectOption('#exercises', '01-greeting');
    await page.waitForSelector('#exercise:not([hidden])');
    assert.match(await page.textContent('#statement'), /asks for a name and greets it/);
    const check = async () => {
      const before = await page.evaluate(() => Number(document.body.dataset.checks || 0));
      await page.click('#check');
      await page.waitForFunction((n) => Number(document.body.dataset.checks || 0) > n, before);
      return page.textContent('#check-results');
    };
    // A program that only greets Ann: one pass, two failures.
    await setProgram(page, solution.replace('name & "!"', '"Ann!"'));
    const mixed = await check();
    assert.match(mixed, /^FAIL after-empty-lines: standard output differs\n(    .*\n){6}pass ann\nFAIL full-name: standard output differs\n/);
    assert.match(mixed, /\n    -What is your name\? Hello, Grace Hopper!\n    \+What is your name\? Hello, Ann!\n    input:\n    \| Grace Hopper\n1 passed, 2 failed\n$/);
    if (name === 'desktop') await shot(page, 'desktop-exercise-pass-and-failures');
    // A trailing blank and a missing line end show.
    await setProgram(page, solution.replace('"!" & nl', '"! "'));
    const failed = await check();
    assert.match(failed, /^FAIL after-empty-lines: standard output differs\n {4}-What is your name\? Hello, Bob!\n {4}\+What is your name\? Hello, Bob!· \[no line end\]\n/);
    assert.match(failed, /\n0 passed, 3 failed\n$/);
    assert.match(await page.textContent('#status'), /3 of 3 cases failed/);
    await setProgram(page, solution);
    assert.equal(await check(), 'pass after-empty-lines\npass ann\npass full-name\n3 passed, 0 failed\n');
    await shot(page, `${name}-exercise-checked`);
    // Another program, then back: the exercise's work and verdicts are kept.
    await page.selectOption('#programs', { label: 'My program' });
    assert.equal(await page.isHidden('#check'), true);
    await page.selectOption('#exercises', '01-greeting');
    assert.equal(await page.inputValue('#code'), solution);
    assert.match(await page.textContent('#check-results'), /3 passed, 0 failed/);
  }
});

test('an exercise that writes files is checked against the files it must write', async () => {
  const page = await openPage();
  await page.selectOption('#exercises', '09-numbered-copy');
  await page.waitForSelector('#exercise:not([hidden])');
  await setProgram(page, read(root, 'exercises/solutions/09-numbered-copy.tam').toString());
  await page.click('#check');
  await page.waitForFunction(() => /passed, \d+ failed\n$/.test(document.querySelector('#check-results').textContent));
  assert.match(await page.textContent('#check-results'), / 0 failed\n$/);
  await setProgram(page, 'rout main\n  _prim_cout ""\n');
  await page.click('#check');
  await page.waitForFunction(() => /^FAIL/.test(document.querySelector('#check-results').textContent));
  assert.match(await page.textContent('#check-results'), /FAIL \S+: (standard output differs|did not write \S+)/);
});

test('running out of memory is explained beside the line, and the status says the run ended on an error', async () => {
  const page = await openPage();
  await setProgram(page, 'rout main\n  def s: str <- "ab"\n  _prim_cout "start" & nl\n  loop 1\n    s <- s & s\n');
  const result = await run(page);
  assert.equal(result.console, 'start\nK_ERROR: TERMINAL ERROR IN: k_new\n');
  assert.match(await page.textContent('#console .explain'), /ran out of memory.*usually comes from/s);
  assert.match(result.status, /^The run ended on an error \(out of memory\) after \d+ ms\.$/);
});

test('plain words for the ways to run, a favicon, and nothing missing on load', async () => {
  const page = await openPage();
  const missing = [];
  page.on('response', (r) => { if (r.status() >= 400) missing.push(r.url()); });
  await page.reload();
  await page.waitForSelector('body[data-ready="1"]');
  assert.deepEqual(missing, []);
  assert.equal(await page.getAttribute('link[rel="icon"]', 'href'), 'favicon.svg');
  const more = await page.textContent('#more-ways');
  assert.match(more, /Run without line tracking \(faster\)/);
  assert.match(more, /Show the compiled code \(Kelto\)/);
  assert.doesNotMatch(await page.textContent('#run-bar'), /Kelto|fast/);
});
