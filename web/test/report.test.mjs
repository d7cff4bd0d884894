// The pages tami-grade writes, opened from their folder as a teacher opens
// them (file://, nothing served) in a real headless Chromium, at a desk's and
// a phone's sizes and as printed: report.html of a graded class (a learner
// who passes, one who fails cases, one whose program does not compile, one
// who reports an error) and similar.html of the similarity fixture. Nothing
// may be fetched, the page itself never scrolls sideways, a cell leads to
// its verdicts, and the two programs of a pair stand side by side on a desk
// and one above the other on a phone. The screenshots are for a person to look at.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { spawnSync } from 'node:child_process';
import { root, shots, newContext } from './harness.mjs';

const native = path.resolve(process.env.TAMI_NATIVE_BUILD || path.join(root, 'build'));
const grade = path.join(native, 'tami-grade');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tami-report-page-'));
const sizes = { desktop: { width: 1280, height: 860 }, phone: { width: 390, height: 844 } };

const built = fs.existsSync(grade);
if (!built) console.log(`NOTE: no ${grade} (it needs nlohmann-json3-dev): its pages are not opened`);

function run(...args) {
  const r = spawnSync(grade, args, { env: { ...process.env, TAMI: path.join(native, 'tami'), CHECK_TIMEOUT: '2' } });
  assert.ok(r.status === 0 || r.status === 1, `tami-grade ${args.join(' ')}: ${r.status} ${r.stderr}`);
}

test.before(() => {
  if (!built) return;
  for (const learner of ['ann', 'bob', 'carl', 'fred'])
    fs.cpSync(path.join(root, 'tests/grade/class', learner), path.join(work, 'class', learner), { recursive: true });
  run(path.join(root, 'exercises'), path.join(work, 'class'), '--out', path.join(work, 'graded'));
  const fixture = path.join(root, 'tests/grade/similar');
  run('similar', path.join(fixture, 'class'), '--kit', path.join(fixture, 'kit'), '--out', path.join(work, 'similar'));
});
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// The page at a size, every request it made, and whether it scrolls sideways.
async function open(file, size) {
  const context = await newContext(sizes[size]);
  const page = await context.newPage();
  const url = pathToFileURL(file).href;
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await page.goto(url);
  assert.deepEqual(requests, [url], 'the page fetches nothing but itself');
  const sideways = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(sideways <= 0, `the ${size} page scrolls sideways by ${sideways} px`);
  return page;
}

for (const size of Object.keys(sizes)) {
  test(`report.html at a ${size}'s size: the marks drawn, a cell leading to the checker's lines`, { skip: !built }, async () => {
    const page = await open(path.join(work, 'graded/report.html'), size);
    await page.screenshot({ path: path.join(shots, `report-${size}.png`), fullPage: false });
    const bars = await page.$$eval('svg rect', (r) => r.map((e) => e.getBoundingClientRect().width));
    assert.equal(bars.length, 11);
    assert.ok(bars.every((w) => w > 10), `bars ${bars} are too thin to see`);
    const labels = await page.$$eval('svg text', (t) => Math.min(...t.map((e) => e.getBoundingClientRect().height)));
    assert.ok(labels >= 9, `the plot's smallest text is ${labels} px high`);
    // bob's fizzbuzz: two of four cases, its verdicts below.
    const cell = page.locator('table.grid tr', { hasText: 'bob' }).locator('td').nth(3).locator('a');
    assert.equal(await cell.textContent(), '2/4');
    await cell.click();
    const target = page.locator('section.verdicts:target');
    assert.equal(await target.locator('h3').textContent(), 'bob: 03-fizzbuzz');
    const lines = await target.locator('pre').textContent();
    assert.match(lines, /^FAIL fifteen: standard output differs\n/m);
    assert.match(lines, /\n2 passed, 2 failed\n$/);
    assert.ok(await target.locator('h3').isVisible());
    const box = await target.boundingBox();
    assert.ok(box.y >= -1 && box.y < sizes[size].height / 2, `the verdicts stand at ${box.y} px, not at the top`);
    await page.screenshot({ path: path.join(shots, `report-${size}-verdicts.png`) });
    // The codes the class met, each with its entry.
    await page.click('a[href="#code-f02"]');
    assert.match(await page.locator('section.entry:target').textContent(), /F02: Undeclared identifier/);
    await page.context().close();
  });

  test(`similar.html at a ${size}'s size: the copy's pair shown, its sides placed for the screen`, { skip: !built }, async () => {
    const page = await open(path.join(work, 'similar/similar.html'), size);
    await page.screenshot({ path: path.join(shots, `similar-${size}.png`), fullPage: true });
    assert.match(await page.locator('p.note').textContent(), /A score is a lead for a conversation, not a proof\./);
    await page.click('a[href="#p-01-stats.ann.bob"]');
    const sides = await page.$$eval('[id="p-01-stats.ann.bob"] + .pair > .side', (s) => s.map((e) => e.getBoundingClientRect().toJSON()));
    assert.equal(sides.length, 2);
    if (size === 'desktop') assert.equal(Math.round(sides[0].top), Math.round(sides[1].top), 'side by side');
    else assert.ok(sides[1].top >= sides[0].bottom, 'one above the other');
    const marked = await page.locator('[id="p-01-stats.ann.bob"] + .pair .line.m').count();
    assert.ok(marked >= 40, `only ${marked} lines are marked as shared`);
    await page.context().close();
  });
}

test('report.html as printed: the table of ten exercises fits a sheet of A4', { skip: !built }, async () => {
  const page = await open(path.join(work, 'graded/report.html'), 'desktop');
  await page.setViewportSize({ width: 718, height: 1000 });  // 190 mm, within the printer's margins
  await page.emulateMedia({ media: 'print' });
  const cut = await page.$eval('.scroll', (e) => e.scrollWidth - e.clientWidth);
  assert.ok(cut <= 0, `the table is cut by ${cut} px when printed`);
  await page.screenshot({ path: path.join(shots, 'report-print.png') });
  const pdf = await page.pdf({ format: 'A4' });
  assert.ok(pdf.length > 1000);
  await page.context().close();
});
