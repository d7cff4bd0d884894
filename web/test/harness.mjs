// The harness of the page's tests: the site served as a static host would
// (with and without the cross-origin isolation headers), a real headless
// Chromium, and the steps a learner takes. Each test file that imports it
// gets its own server and browser.
import { before, after } from 'node:test';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from '../serve.mjs';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const build = path.resolve(process.env.TAMI_WEB_BUILD || path.join(root, 'build-web'));
export const shots = path.join(build, 'screenshots');
export const golden = (name) => path.join(root, 'tests/golden', name);
export const read = (...p) => fs.readFileSync(path.join(...p));

let browser;
export let isolatedUrl;
export let plainUrl;
const servers = [];

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  for (const isolate of [true, false]) {
    const server = await serve(path.join(build, 'site'), { isolate });
    servers.push(server);
    const url = `http://127.0.0.1:${server.address().port}/`;
    if (isolate) isolatedUrl = url;
    else plainUrl = url;
  }
  browser = await chromium.launch({
    executablePath: process.env.TAMI_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    // Chromium's sandbox refuses to start as root.
    args: process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [],
  });
});

after(async () => {
  await browser?.close();
  for (const s of servers) s.close();
});

export const newContext = (viewport = { width: 1280, height: 860 }) => browser.newContext({ viewport, acceptDownloads: true });

// A page of its own context (its own storage), or another tab of context.
export async function openPage(url = isolatedUrl, viewport = undefined, context = null) {
  const page = await (context ?? await newContext(viewport)).newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  // What reached the console as an error, the page's or a worker's.
  const consoleErrors = [];
  const watch = (where) => (m) => { if (m.type() === 'error') consoleErrors.push(`${where}: ${m.text()}`); };
  page.on('console', watch('page'));
  page.on('worker', (w) => w.on('console', watch(w.url())));
  page.consoleErrors = consoleErrors;
  const started = Date.now();
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]');
  page.loadMs = Date.now() - started;
  return page;
}

export const runs = (page) => page.evaluate(() => Number(document.body.dataset.runs || 0));

// What the program printed, without the page's own additions (the echo of
// the input it read, notes, explanations): the console's bytes.
export const printed = (page) => page.evaluate(() => {
  const copy = document.querySelector('#console').cloneNode(true);
  for (const e of copy.querySelectorAll('.echo, .page-note, .explain')) e.remove();
  return copy.textContent;
});

// Clicks a run button and waits for that run to end.
export async function run(page, button = '#run-normal') {
  const before = await runs(page);
  if (button !== '#run-normal') await page.evaluate(() => { document.querySelector('#more-ways').open = true; });
  await page.click(button);
  await page.waitForFunction((n) => Number(document.body.dataset.runs || 0) > n, before);
  return { console: await printed(page), shown: await page.textContent('#console'), status: await page.textContent('#status') };
}

export async function setProgram(page, text) {
  await page.fill('#code', text);
}

// Renames the file in the editor in place, as a learner does.
export async function renameFile(page, name) {
  await page.click('#rename-file');
  await page.fill('#file-name', name);
  await page.press('#file-name', 'Enter');
  await page.waitForFunction((n) => document.querySelector('#tabs [aria-selected="true"]').textContent.startsWith(n), name);
}

// Chooses an example, saying yes to replacing the files.
export async function chooseExample(page, name) {
  page.once('dialog', (d) => d.accept());
  await page.selectOption('#examples', name);
  await page.waitForFunction((n) => document.querySelector('#tabs button').textContent.startsWith(`${n}.tam`), name);
}

