// Two tabs of the page in one browser (one storage), in a real headless
// Chromium: work in either is never lost to the other. Editing different
// programs, both keep theirs and see the other's; editing the same one, a
// change comes across to a tab that has not changed it, and a tab that has
// is asked; a tab that closes hands its last change over. Then a program's
// files downloaded, and a .tam opened from disk as a program that runs.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { spawnSync } from 'node:child_process';
import { shots, newContext, openPage, isolatedUrl, run, setProgram } from './harness.mjs';

const code = (page) => page.inputValue('#code');
const programNames = (page) => page.locator('#programs option').allTextContents();
const waitForCode = (page, text) => page.waitForFunction((t) => document.querySelector('#code').value === t, text);
const waitForProgram = (page, name) => page.waitForFunction((n) => [...document.querySelectorAll('#programs option')].some((o) => o.textContent === n), name);
const saved = (page) => page.waitForTimeout(500);  // past the page's delay before it saves
const prog = (text) => `rout main\n  _prim_cout "${text}" & nl\n`;

async function twoTabs() {
  const context = await newContext();
  const a = await openPage(isolatedUrl, undefined, context);
  const b = await openPage(isolatedUrl, undefined, context);
  return { context, a, b };
}

test('two tabs editing different programs: both works kept, each seen in the other', async () => {
  const { context, a, b } = await twoTabs();
  await setProgram(a, prog('work of A'));
  await b.click('#new-program');
  await b.fill('#program-name', 'Second');
  await b.press('#program-name', 'Enter');
  await setProgram(b, prog('work of B'));
  await waitForProgram(a, 'Second');
  await waitForCode(b, prog('work of B'));
  assert.equal(await code(a), prog('work of A'), 'the tab\'s own program stays in its editor');
  await a.selectOption('#programs', { label: 'Second' });
  assert.equal(await code(a), prog('work of B'));
  await b.selectOption('#programs', { label: 'My program' });
  assert.equal(await code(b), prog('work of A'));
  const c = await openPage(isolatedUrl, undefined, context);
  assert.deepEqual(await programNames(c), ['My program', 'Second']);
  assert.deepEqual([a.errors, b.errors, c.errors], [[], [], []]);
  await context.close();
});

test('two tabs editing the same program: a change crosses to the unchanged tab; when both changed, the learner keeps both', async () => {
  const { context, a, b } = await twoTabs();
  await setProgram(a, prog('v1'));
  await waitForCode(b, prog('v1'));
  assert.match(await b.textContent('#status'), /changed in another tab: this is its new version/);
  // Both change it before either has saved: B saves first, and A is asked.
  await setProgram(b, prog('B version'));
  await b.waitForTimeout(150);
  await setProgram(a, prog('A version'));
  await a.waitForSelector('#tab-conflict:not([hidden])');
  assert.equal(await b.locator('#tab-conflict').isHidden(), true, 'the tab that saved first is not asked');
  assert.match(await a.textContent('#conflict-text'), /“My program” was changed in another tab while you were changing it here/);
  await a.click('#tab-conflict summary');
  assert.equal(await a.textContent('#conflict-files pre'), prog('B version'), 'the other tab\'s version can be read before choosing');
  await a.screenshot({ path: path.join(shots, 'tab-conflict.png') });
  assert.equal(await code(a), prog('A version'), 'nothing replaced while it asks');
  await saved(a);
  await a.click('#conflict-both');
  assert.equal(await a.locator('#tab-conflict').isHidden(), true);
  assert.equal(await code(a), prog('A version'));
  assert.deepEqual(await programNames(a), ['My program', 'My program (from another tab)']);
  await waitForProgram(b, 'My program (from another tab)');
  await waitForCode(b, prog('A version'));
  for (const page of [a, b]) {
    await page.selectOption('#programs', { label: 'My program (from another tab)' });
    assert.equal(await code(page), prog('B version'));
  }
  // Asked again, and this time the other tab's version is taken.
  for (const page of [a, b]) await page.selectOption('#programs', { label: 'My program' });
  await setProgram(a, prog('A again'));
  await b.waitForTimeout(150);
  await setProgram(b, prog('B again'));
  await b.waitForSelector('#tab-conflict:not([hidden])');
  await b.click('#conflict-take');
  assert.equal(await code(b), prog('A again'));
  await saved(b);
  assert.deepEqual([a.errors, b.errors], [[], []]);
  await context.close();
});

test('a tab closing right after a change hands it over; one deleting a program the other is changing is asked about', async () => {
  const { context, a, b } = await twoTabs();
  await setProgram(a, prog('last words'));
  await a.close({ runBeforeUnload: true });
  await waitForCode(b, prog('last words'));
  const c = await openPage(isolatedUrl, undefined, context);
  await c.click('#new-program');
  await c.press('#program-name', 'Enter');
  await waitForProgram(b, 'My program 2');
  await b.selectOption('#programs', { label: 'My program 2' });
  await setProgram(b, prog('keep me'));
  c.once('dialog', (d) => d.accept());
  await c.click('#delete-program');
  await b.waitForSelector('#tab-conflict:not([hidden])');
  assert.match(await b.textContent('#conflict-text'), /“My program 2” was deleted in another tab while you were changing it here\. Keep it\?/);
  await b.click('#conflict-mine');
  await waitForProgram(c, 'My program 2');
  await c.selectOption('#programs', { label: 'My program 2' });
  assert.equal(await code(c), prog('keep me'));
  assert.deepEqual([b.errors, c.errors], [[], []]);
  await context.close();
});

test('a program\'s files downloaded (one as it is, several in a zip), and a .tam opened from disk runs', async () => {
  const page = await openPage();
  await setProgram(page, prog('one file'));
  const [one] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(one.suggestedFilename(), 'main.tam');
  assert.equal(fs.readFileSync(await one.path(), 'utf8'), prog('one file'));
  await page.click('#new-file');
  await page.press('#file-name', 'Enter');
  await setProgram(page, 'some data\n');
  const [zip] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  assert.equal(zip.suggestedFilename(), 'My program.zip');
  const listed = spawnSync('python3', ['-c', 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; print([(n, z.read(n).decode()) for n in z.namelist()])', await zip.path()]);
  assert.equal(listed.stdout.toString(), `[('main.tam', '${prog('one file').replace(/\n/g, '\\n')}'), ('data1.txt', 'some data\\n')]\n`);

  await page.setInputFiles('#open-file', [
    { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('from the file\n') },
    { name: 'greet.tam', mimeType: 'text/plain', buffer: Buffer.from('rout main\n  def f: int\n  def line: str\n  def name: str <- "notes.txt"\n  _prim_fio 0 f name\n  _prim_fio 3 f line\n  _prim_cout "read " & line\n') },
  ]);
  await waitForProgram(page, 'greet');
  assert.deepEqual(await page.locator('#tabs button').allTextContents(), ['greet.tamruns', 'notes.txt']);
  assert.equal((await run(page)).console, 'read from the file\n');
  // Add files takes every file chosen, not only the first.
  await page.setInputFiles('#upload', [{ name: 'a.txt', mimeType: 'text/plain', buffer: Buffer.from('a') }, { name: 'b.txt', mimeType: 'text/plain', buffer: Buffer.from('b') }]);
  await page.waitForFunction(() => document.querySelectorAll('#tabs button').length === 4);
  assert.deepEqual(await page.locator('#tabs button').allTextContents(), ['greet.tamruns', 'notes.txt', 'a.txt', 'b.txt']);
  assert.deepEqual(await programNames(page), ['My program', 'greet']);
  assert.deepEqual(page.errors, []);
});
