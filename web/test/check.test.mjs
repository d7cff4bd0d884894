// An exercise checked in the page shows what tami-check prints for the same
// program: each program of the table goes through the console checker (built
// natively beside the page, in build/) and through the page's Check in a real
// headless Chromium, and the lines must be the same, but for what only a
// console has (the replay command, the note on confinement) and the folder
// the console was given the program in.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { root, shots, read, openPage, setProgram } from './harness.mjs';

const native = path.resolve(process.env.TAMI_NATIVE_BUILD || path.join(root, 'build'));
const solution = (id) => read(root, 'exercises/solutions', `${id}.tam`).toString();
const main = (...lines) => ['rout main', ...lines.map((l) => `  ${l}`)].join('\n') + '\n';

// [exercise, what the program shows, the program]
const kPrograms = [
  ['03-fizzbuzz', 'context lines before the first difference', read(root, 'exercises/03-fizzbuzz/starter.tam').toString()],
  ['01-greeting', 'a trailing blank and a missing line end', solution('01-greeting').replace('"!" & nl', '"! "')],
  ['02-sum', 'a control byte escaped', main('_prim_cout "numbers: 0,\x07 sum: 0" & nl')],
  ['07-table', 'a long line cut', main(`_prim_cout "${'1 x '.repeat(100)}" & nl`)],
  ['04-primes', 'a long side cut to its first lines',
    main('def i: int <- 0', 'loop i < 40', '  _prim_cout str i & nl', '  i <- i + 1')],
  ['02-sum', 'a report of the run', main('def n: int <- 0', '_prim_cout str (1 / n) & nl')],
  ['06-hanoi', 'a program that does not compile, shown once', main('_prim_cout 1 +')],
  ['10-gradebook', 'a file that differs', main('def h: int', 'def t: str <- "report.txt"', '_prim_fio 1 h t',
    't <- "A 95 Ann" & nl', '_prim_fio 4 h t', '_prim_cout "students: 5, passed: 4" & nl & "average: 71" & nl & "best: 95 Ann" & nl')],
  ['09-numbered-copy', 'a file not written', read(root, 'exercises/09-numbered-copy/starter.tam').toString()],
  ['01-greeting', 'an output cut at its limit', main('loop 1', '  _prim_cout "ok" & nl')],
];

// tami-check's lines for the program, given as DIR/EXERCISE.tam.
function consoleLines(id, program) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tami-page-check-'));
  try {
    fs.writeFileSync(path.join(dir, `${id}.tam`), program);
    const checker = path.join(native, 'tami-check');
    assert.ok(fs.existsSync(checker), `no ${checker}: build it first (make build, then cmake --build build --target tami-check)`);
    const r = spawnSync(checker, [path.join(dir, `${id}.tam`), path.join(root, 'exercises', id)],
      { env: { ...process.env, TAMI: path.join(native, 'tami') }, encoding: 'utf8', maxBuffer: 1 << 26 });
    return r.stdout.split(`${dir}/`).join('').split('\n')
      .filter((l) => !l.startsWith('note: ') && !l.startsWith('    replay: ')).join('\n');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function pageLines(page, id, program) {
  await page.selectOption('#exercises', id);
  await page.waitForSelector('#exercise:not([hidden])');
  await setProgram(page, program);
  const before = await page.evaluate(() => Number(document.body.dataset.checks || 0));
  await page.click('#check');
  await page.waitForFunction((n) => Number(document.body.dataset.checks || 0) > n, before);
  return page.textContent('#check-results');
}

test('a failed case in the page shows the lines tami-check prints for the same program', async () => {
  const page = await openPage();
  for (const [id, what, program] of kPrograms) {
    assert.equal(await pageLines(page, id, program), consoleLines(id, program), `${id}: ${what}`);
  }
  assert.deepEqual(page.errors, []);
});

test('a failed case names its input and which side is expected, as a learner sees it', async () => {
  const page = await openPage();
  const shown = await pageLines(page, '03-fizzbuzz', kPrograms[0][2]);
  assert.match(shown, /^FAIL fifteen: standard output differs\n {5}1\n {5}2\n {4}-Fizz\n {4}\+3\n {4}input:\n {4}\| 15\n/);
  const label = (kind) => page.$eval(`#check-results .verdict-${kind}`, (e) => getComputedStyle(e, '::after').content);
  assert.match(await label('expected'), /expected/);
  assert.match(await label('printed'), /your program/);
  assert.match(await page.textContent('#status'), /2 of 4 cases failed/);
  await page.locator('#check-panel').screenshot({ path: path.join(shots, 'desktop-exercise-failed-case.png') });
  // A program that does not compile is reported once, however many cases there are.
  const broken = await pageLines(page, '03-fizzbuzz', main('_prim_cout 1 +'));
  assert.equal(broken.match(/F09: Invalid expression/g).length, 1);
  assert.match(broken, /^FAIL the program does not compile:\n[^]*\n0 passed, 4 failed\n$/);
  assert.match(await page.textContent('#status'), /does not compile/);
  // On a phone the long lines wrap, and the labels with them.
  const phone = await openPage(undefined, { width: 390, height: 844 });
  await pageLines(phone, '01-greeting', kPrograms[1][2]);
  await phone.locator('#check-panel').screenshot({ path: path.join(shots, 'phone-exercise-failed-case.png') });
});
