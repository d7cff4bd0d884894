// The page in a real headless Chromium. Expected outputs are the golden
// cases' files: the native console's output, byte for byte.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  root, build, shots, golden, read, isolatedUrl, plainUrl, openPage, runs, run, setProgram, renameFile, chooseExample,
} from './harness.mjs';

test('three examples print what the console prints, byte for byte', async () => {
  const page = await openPage();
  for (const name of ['hello', 'guess', 'library']) {
    const cas = golden(`interp/example-${name}`);
    await chooseExample(page, name);
    await page.fill('#stdin', fs.existsSync(path.join(cas, 'stdin')) ? read(cas, 'stdin').toString('utf8') : '');
    const result = await run(page);
    assert.deepEqual(Buffer.from(result.console, 'utf8'), read(cas, 'expected_stdout'), name);
    assert.match(result.status, /^Finished in \d+ ms\.$/);
    assert.equal(await page.locator('#console .report').count(), 0);
  }
  // library wrote note.txt: it is listed, and viewing shows its bytes.
  await page.click('#written li:has-text("note.txt") >> text=View');
  assert.equal(await page.textContent('#file-view'), read(golden('interp/example-library'), 'expected_files/note.txt').toString());
  await page.screenshot({ path: path.join(shots, 'after-library-run.png'), fullPage: true });
  assert.deepEqual(page.errors, []);
});

test('a data file goes in, and the file the program wrote comes back', async () => {
  const cas = golden('interp/example-copy');
  const page = await openPage();
  await chooseExample(page, 'copy');
  await page.setInputFiles('#upload', path.join(cas, 'input.txt'));
  await page.waitForSelector('#tabs button:has-text("input.txt")');
  await page.fill('#stdin', read(cas, 'stdin').toString());
  const result = await run(page);
  assert.deepEqual(Buffer.from(result.console), read(cas, 'expected_stdout'));
  const item = page.locator('#written li', { hasText: 'copy.txt' });
  const [download] = await Promise.all([page.waitForEvent('download'), item.locator('text=Download').click()]);
  assert.equal(download.suggestedFilename(), 'copy.txt');
  assert.deepEqual(fs.readFileSync(await download.path()), read(cas, 'expected_files/copy.txt'));
  // Kept as a file, it can be read by the next run.
  await item.locator('text=Keep as a file').click();
  assert.equal(await page.inputValue('#code'), read(cas, 'expected_files/copy.txt').toString());
  assert.equal(await page.locator('#tabs button').count(), 3);
});

test('a compile error shows its reports apart from the output, as the console prints them', async () => {
  const cas = golden('compiler/expression-errors');
  const page = await openPage();
  // The program keeps the golden case's name, so the reports name it alike.
  await renameFile(page, 't.tam');
  await setProgram(page, read(cas, 't.tam').toString());
  const result = await run(page, '#run-kelto');
  const expected = read(cas, 'expected_stderr').toString();
  assert.equal(result.console, expected);
  const reports = page.locator('#console .report');
  assert.equal(await reports.count(), expected.trimEnd().split('\n').length);
  const [reportColour, outputColour] = await page.evaluate(() => [
    getComputedStyle(document.querySelector('#console .report')).color,
    getComputedStyle(document.querySelector('#console')).color]);
  assert.notEqual(reportColour, outputColour);
  // Codes link to their explanation where the page has one.
  const codes = fs.existsSync(path.join(build, 'site/report-codes.json'))
    ? JSON.parse(read(build, 'site/report-codes.json')) : [];
  for (const code of new Set([...expected.matchAll(/\b([FIPR]X?\d+[a-z]?):/g)].map((m) => m[1]))) {
    const links = await page.locator(`#console .report a[href="reports.html#${code.toLowerCase()}"]`).count();
    assert.equal(links > 0, codes.includes(code), code);
  }
  assert.equal(await page.isHidden('#kelto-panel'), true, 'no listing after a failed compile');
  await page.screenshot({ path: path.join(shots, 'compile-error.png'), fullPage: true });

  // Run fast: the same reports without positions.
  const fast = golden('compiler/counted-errors-fast-mode');
  await setProgram(page, read(fast, 't.tam').toString());
  assert.equal((await run(page, '#run-fast')).console, read(fast, 'expected_stderr').toString());
});

test('Kelto writes the listing the console writes', async () => {
  const cas = golden('kelto/writer-example');
  const page = await openPage();
  const source = fs.readdirSync(cas).find((f) => f.endsWith('.tam'));
  await renameFile(page, source);
  await setProgram(page, read(cas, source).toString());
  await run(page, '#run-kelto');
  const [expected] = fs.readdirSync(path.join(cas, 'expected_files'));
  // The page names the listing after the program; the records do not name it.
  assert.equal(await page.textContent('#kelto'), read(cas, 'expected_files', expected).toString());
  // With nothing to read in the console, the listing takes its place.
  assert.equal(await page.isHidden('#console'), true);
  assert.match(await page.textContent('#status'), /compiled code is below; the program did not run/);
});

test('interactive input line by line when the page is cross-origin isolated', async () => {
  const page = await openPage(isolatedUrl);
  assert.equal(await page.getAttribute('body', 'data-input'), 'interactive');
  await chooseExample(page, 'guess');
  const before = await runs(page);
  await page.click('#run-normal');
  const prompt = 'Your guess (1 to 100, q to quit): ';
  // The prompt has no line end: it must show before the program waits.
  await page.waitForSelector('#input-line:not([hidden])');
  assert.equal(await page.textContent('#console'), `I am thinking of a number from 1 to 100.\n${prompt}`);
  await page.fill('#line', '0');
  await page.press('#line', 'Enter');
  await page.waitForFunction((p) => document.querySelector('#console').textContent.endsWith(`not a number from 1 to 100.\n${p}`), prompt);
  await page.screenshot({ path: path.join(shots, 'waiting-for-input.png') });
  await page.fill('#line', 'q');
  await page.click('#input-line button[type="submit"]');
  await page.waitForFunction((n) => Number(document.body.dataset.runs) > n, before);
  assert.equal(await page.textContent('#console'),
    `I am thinking of a number from 1 to 100.\n${prompt}0\nThat is not a number from 1 to 100.\n${prompt}q\n` +
    '\nGiving up after 0 tries. Better luck next time!\n');
  assert.equal(await page.locator('#console .echo').count(), 2);
  // End of input: the program reads the empty text.
  await page.click('#run-normal');
  await page.waitForSelector('#input-line:not([hidden])');
  await page.click('#end-input');
  await page.waitForFunction((n) => Number(document.body.dataset.runs) > n + 1, before);
  assert.match(await page.textContent('#console'), /Giving up after 0 tries/);
});

test('without isolation the page says so and the input comes up front', async () => {
  const page = await openPage(plainUrl);
  assert.equal(await page.getAttribute('body', 'data-input'), 'up-front');
  // Plain words: no talk of isolation.
  const note = await page.textContent('#input-mode');
  assert.match(note, /cannot ask you for input while it runs, so type all its input here before Run/);
  assert.doesNotMatch(note, /isolat/);
  const cas = golden('interp/example-guess');
  await chooseExample(page, 'guess');
  await page.fill('#stdin', read(cas, 'stdin').toString());
  const result = await run(page);
  assert.deepEqual(Buffer.from(result.console), read(cas, 'expected_stdout'));
  assert.equal(await page.isHidden('#input-line'), true);
  // Each line given up front shows where the program read it, as typed input does on a console.
  const typed = read(cas, 'stdin').toString().split(/(?<=\n)/);
  assert.deepEqual(await page.locator('#console .echo').allTextContents(), typed);
  const prompt = 'Your guess (1 to 100, q to quit): ';
  assert.ok(result.shown.startsWith(`I am thinking of a number from 1 to 100.\n${prompt}${typed[0]}`), result.shown.slice(0, 120));
});

test('Stop, the time limit and the output limit end a runaway program; the next run works', async () => {
  const page = await openPage();
  // What it printed shows while it computes, the last line included.
  const loop = 'rout main\n  _prim_cout "first" & nl\n  _prim_cout "second" & nl\n  def i: int <- 0\n  loop 1\n    i <- i + 1\n';
  await setProgram(page, loop);
  const before = await runs(page);
  await page.click('#run-normal');
  await page.waitForFunction(() => document.querySelector('#console').textContent === 'first\nsecond\n');
  assert.equal(await page.textContent('#status'), 'Running…');
  await page.click('#stop');
  await page.waitForFunction((n) => Number(document.body.dataset.runs) > n, before);
  assert.equal(await page.textContent('#status'), 'Stopped.');

  await page.evaluate(() => { document.querySelector('#more-ways').open = true; });
  await page.fill('#time-limit', '1');
  const timed = await run(page);
  assert.equal(timed.status, 'Stopped: the run reached the time limit of 1 s.');

  await setProgram(page, 'rout main\n  loop 1\n    _prim_cout "0123456789"\n');
  await page.fill('#output-limit', '2');
  const flood = await run(page);
  assert.equal(flood.status, 'Stopped: the output reached the limit of 2 KB.');
  assert.equal(flood.console, '0123456789'.repeat(205).slice(0, 2048));

  await setProgram(page, 'rout main\n  _prim_cout "after" & nl\n');
  const next = await run(page);
  assert.equal(next.console, 'after\n');
  assert.deepEqual(page.errors, []);
});

test('a shared link reopens the program and runs nothing', async () => {
  const page = await openPage();
  const program = 'rout main\n  def s: str\n  _prim_cin s\n  _prim_cout "got " & s & nl {{ é ✓ <b>not html</b>\n';
  await setProgram(page, program);
  await page.click('#new-file');
  await page.fill('#file-name', 'lib/data.txt');
  await page.press('#file-name', 'Enter');
  await setProgram(page, 'line one\n');
  await page.fill('#stdin', 'word\n');
  await page.click('#share');
  await page.waitForFunction(() => document.querySelector('#share-url').value !== '');
  const link = await page.inputValue('#share-url');
  assert.match(link, /#z=/);

  const other = await openPage(link);
  assert.equal(await runs(other), 0);
  assert.equal(await other.textContent('#console'), '');
  assert.deepEqual(await other.locator('#tabs button').allTextContents(), ['main.tamruns', 'lib/data.txt']);
  assert.equal(await other.inputValue('#code'), program);
  assert.equal(await other.locator('#highlight b').count(), 0);
  assert.equal(await other.inputValue('#stdin'), 'word\n');
  assert.equal((await run(other)).console, 'got word\n');

  const damaged = await openPage(link.slice(0, link.indexOf('#z=') + 20));
  assert.match(await damaged.textContent('#status'), /could not be opened: this link is damaged/);
});

test('once loaded, the page works offline', async () => {
  const page = await openPage();
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.context().setOffline(true);
  await page.reload();
  await page.waitForSelector('body[data-ready="1"]');
  await chooseExample(page, 'factorial');
  const result = await run(page);
  assert.deepEqual(Buffer.from(result.console), read(golden('interp/example-factorial'), 'expected_stdout'));
});

test('a narrow window and a long output stay usable', async () => {
  const page = await openPage(isolatedUrl, { width: 400, height: 860 });
  await setProgram(page, 'rout main\n  def i: int <- 0\n  loop i < 300\n    i <- i + 1\n    _prim_cout "line " & str i & " of a long output" & nl\n  _prim_cout 1 / 0\n');
  const result = await run(page);
  assert.match(result.console, /line 300 of a long output\n\*\* Error \(main\.tam:6\) R\d+/);
  assert.match(result.status, /^The run ended on an error after \d+ ms: see the report\.$/);
  const [scrollTop, scrollHeight, clientHeight, pageWidth] = await page.evaluate(() => {
    const c = document.querySelector('#console');
    return [c.scrollTop, c.scrollHeight, c.clientHeight, document.documentElement.scrollWidth];
  });
  assert.ok(scrollTop + clientHeight >= scrollHeight - 4, 'the output follows its end');
  assert.ok(pageWidth <= 400, `no sideways scrolling (${pageWidth} px)`);
  await page.screenshot({ path: path.join(shots, 'narrow-long-output.png'), fullPage: true });
});

// fib(30) by plain recursion: calls, returns and the stacks (1,664,079 calls).
const kFib = 'rout fib: int (n: int)\n  cond n < 2\n    return n\n  return fib(n - 1) + fib(n - 2)\n\n' +
  'rout main\n  _prim_cout str fib(30) & nl\n';

test('figures: load time, and fib beside the native console', async () => {
  const page = await openPage();
  await renameFile(page, 'fib.tam');
  await setProgram(page, kFib);
  // The warm-up after load has the engine's optimising compiler at work
  // before the first run; later runs reuse its code.
  const times = [];
  for (let i = 0; i < 3; i++) {
    const result = await run(page);
    assert.equal(result.console, '832040\n');
    times.push(Number(/(\d+) ms/.exec(result.status)[1]));
  }
  let native = 'no native build';
  const tami = path.join(root, 'build/tami');
  if (fs.existsSync(tami)) {
    const file = path.join(shots, 'fib.tam');
    fs.writeFileSync(file, kFib);
    const best = [];
    for (let i = 0; i < 3; i++) {
      const started = process.hrtime.bigint();
      assert.equal(execFileSync(tami, [file]).toString(), '832040\n');
      best.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    native = `${Math.round(Math.min(...best))} ms native`;
  }
  const warmUp = await page.getAttribute('body', 'data-warm-up-ms');
  const line = `page load ${page.loadMs} ms (warm-up run ${warmUp} ms of it); fib(30) in Chromium ${times.join(', ')} ms (runs 1 to 3), ${native}`;
  fs.writeFileSync(path.join(shots, 'figures.txt'), line + '\n');
  console.log(line);
});
