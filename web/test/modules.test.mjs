// The page's pure modules under node: colouring by a TextMate grammar, the
// rendering of the reports document, and programs carried in links.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { flattenGrammar, compileGrammar, tokenize, toJsRegex, scopeClass } from '../highlight.mjs';
import { renderDoc, reportAnchors, examplesOf } from "../docs.mjs";
import { encodeProgram, decodeProgram, fileNameProblem } from '../share.mjs';
import { serve } from '../serve.mjs';
import { makeOutputRing, ringWrite, ringDrain } from '../output-ring.mjs';

// A small grammar in the TextMate form, with what such grammars use: a
// repository, includes, a region over lines, captures, Oniguruma spellings.
const kGrammar = {
  scopeName: 'source.fixture',
  patterns: [{ include: '#comments' }, { include: '#strings' }, { include: '#keywords' },
    { match: '\\b(rout)\\s+(\\w+)', captures: { 1: { name: 'keyword.other.rout' }, 2: { name: 'entity.name.function' } } },
    { match: '(?i)\\b0x\\h++\\b', name: 'constant.numeric.hex' },
    { match: '\\b\\d+\\b', name: 'constant.numeric' }],
  repository: {
    comments: { patterns: [
      { match: '\\{\\{.*$', name: 'comment.line' },
      { begin: '\\{', end: '\\}', name: 'comment.block' }] },
    strings: { begin: '"', end: '"', name: 'string.quoted', patterns: [{ match: '\\\\.', name: 'constant.character.escape' }, { include: '$self' }] },
    keywords: { match: '\\b(?:loop|cond)\\b', name: 'keyword.control' },
  },
};

const scopesOf = (runs) => runs.filter((r) => r.scope).map((r) => [r.text, r.scope]);

test('colouring: the runs cover the text exactly and follow the grammar', () => {
  const grammar = compileGrammar(flattenGrammar(kGrammar));
  const text = 'rout main\n  loop 12 {{ loop here\n  x <- "a\\"loop" & 0XfF\n{ one\n  cond\n}cond\n';
  const runs = tokenize(text, grammar);
  assert.equal(runs.map((r) => r.text).join(''), text);
  assert.deepEqual(scopesOf(runs), [
    ['rout', 'keyword.other.rout'], ['main', 'entity.name.function'],
    ['loop', 'keyword.control'], ['12', 'constant.numeric'], ['{{ loop here', 'comment.line'],
    ['"a', 'string.quoted'], ['\\"', 'string.quoted constant.character.escape'], ['loop"', 'string.quoted'],
    ['0XfF', 'constant.numeric.hex'],
    ['{ one\n  cond\n}', 'comment.block'], ['cond', 'keyword.control'],
  ]);
});

test('colouring: a region left open runs to the end, and odd input cannot hang it', () => {
  const grammar = compileGrammar(flattenGrammar(kGrammar));
  assert.deepEqual(scopesOf(tokenize('loop { never closed\ncond', grammar)),
    [['loop', 'keyword.control'], ['{ never closed\ncond', 'comment.block']]);
  const empty = compileGrammar(flattenGrammar({ patterns: [{ match: '(?=x)|\\b', name: 'meta.empty' }] }));
  assert.equal(tokenize('ab xx\n', empty).map((r) => r.text).join(''), 'ab xx\n');
});

test('colouring: the editors\' grammar converts whole and colours an example', () => {
  const warnings = [];
  const read = (p) => fs.readFileSync(new URL(`../../${p}`, import.meta.url), 'utf8');
  const flat = flattenGrammar(JSON.parse(read('editors/textmate/tamrel.tmLanguage.json')), (w) => warnings.push(w));
  assert.deepEqual(warnings, []);
  const text = read('examples/library.tam');
  const runs = tokenize(text, compileGrammar(flat));
  assert.equal(runs.map((r) => r.text).join(''), text);
  const scopeOf = (whole) => runs.find((r) => r.text === whole)?.scope;
  assert.match(runs.find((r) => r.text.includes('(cd examples;')).scope, /^comment\.block/);
  assert.match(scopeOf('{'), /^comment\.block\.tamrel punctuation\.definition\.comment\.begin/);
  assert.match(scopeOf('lib/console.tam'), /^meta\.preprocessor\.include\.tamrel string\.unquoted\.include/);
  assert.match(scopeOf('What is your name?'), /^string\.quoted/);
  assert.match(scopeOf('rout'), /^keyword\.declaration\.routine/);
  assert.match(scopeOf('main'), /^entity\.name\.function/);
  assert.match(scopeOf('readLine'), /^variable/);
});

test('grammar: includes resolve once, bad patterns are left out with a warning', () => {
  const warnings = [];
  const flat = flattenGrammar({
    patterns: [{ include: '#a' }, { include: '#missing' }, { match: '(unclosed', name: 'bad' }],
    repository: { a: { patterns: [{ include: '#a' }, { match: 'x', name: 'ok' }] } },
  }, (w) => warnings.push(w));
  assert.deepEqual(flat.patterns.map((p) => p.scope), ['ok']);
  assert.equal(warnings.length, 2);
  assert.deepEqual([toJsRegex('(?i)a\\h').flags.includes('i'), toJsRegex('a*+').source], [true, 'a*']);
  assert.equal(scopeClass('keyword.control.tamrel'), 'tm-keyword tm-keyword-control');
  assert.equal(scopeClass('comment.block punctuation.definition.comment'), 'tm-comment tm-comment-block tm-punctuation tm-punctuation-definition');
});

test('reports document: escaped, code headings anchored by the code', () => {
  const md = '# Reports\n\n## F11\nType <b>is</b> `a & b` [x](javascript:void) [y](#f16a)\n\n' +
    '## F16a: Minimum scopes\n\n```\n<script>\n```\n\n| Code | Text |\n|---|---|\n| R02 | <i> |\n\n- one\n- two\n';
  const html = renderMarkdown(md);
  assert.match(html, /<h2 id="f11">F11<\/h2>/);
  assert.match(html, /<h2 id="f16a">F16a: Minimum scopes<\/h2>/);
  assert.match(html, /Type &lt;b&gt;is&lt;\/b&gt; <code>a &amp; b<\/code> x <a href="#f16a">y<\/a>/);
  assert.match(html, /<pre><code>&lt;script&gt;<\/code><\/pre>/);
  assert.match(html, /<td>R02<\/td><td>&lt;i&gt;<\/td>/);
  assert.match(html, /<ul><li>one<\/li><li>two<\/li><\/ul>/);
  assert.doesNotMatch(html, /<(script|b|i)>/);
  assert.deepEqual(reportAnchors(md), ['F11', 'F16a']);
});

test('links: a program comes back whole; damaged links and bad names are refused', async () => {
  const program = { main: 'main.tam', files: [['lib/x.tam', 'rout f\n'], ['main.tam', '{ é ✓ }\n'.repeat(500)]], stdin: 'a\nb\n' };
  const fragment = await encodeProgram(program);
  assert.match(fragment, /^#z=[A-Za-z0-9_-]+$/);
  assert.deepEqual(await decodeProgram(fragment), program);
  await assert.rejects(decodeProgram(fragment.slice(0, 40)), /damaged/);
  await assert.rejects(decodeProgram('#j=' + Buffer.from('{"files":[["../x","a"]]}').toString('base64url')), /no files/);
  await assert.rejects(decodeProgram('#other'), /no program/);
  for (const bad of ['', '/etc/passwd', 'a/../b', 'a//b', 'tab\there', 'back\\slash']) assert.ok(fileNameProblem(bad), bad);
  assert.equal(fileNameProblem('lib/console.tam'), null);
});

test('output ring: records come out in order, by stream, across the end of the ring', () => {
  const ring = makeOutputRing();
  const bytes = (n, seed) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + seed) & 255);
  const drain = () => {
    const out = [];
    ringDrain(ring, (fd, b) => {
      const last = out[out.length - 1];
      if (last && last[0] === fd) last[1] = Buffer.concat([last[1], b]);
      else out.push([fd, Buffer.from(b)]);
    });
    return out;
  };
  const big = bytes(700_000, 1);
  ringWrite(ring, 1, big);
  assert.deepEqual(drain(), [[1, Buffer.from(big)]]);
  assert.deepEqual(drain(), []);
  // The next writes run over the end of the 1 MB ring and start again at its beginning.
  const more = bytes(500_000, 2);
  const report = new TextEncoder().encode('** Error R03\n');
  ringWrite(ring, 1, more);
  ringWrite(ring, 2, report);
  ringWrite(ring, 1, bytes(3, 9));
  assert.deepEqual(drain(), [[1, Buffer.from(more)], [2, Buffer.from(report)], [1, Buffer.from(bytes(3, 9))]]);
});

test('the local server: isolation headers on request, nothing outside its folder', async (t) => {
  const dir = fs.mkdtempSync('/tmp/tami-serve-');
  t.after(() => fs.rmSync(dir, { recursive: true }));
  fs.mkdirSync(`${dir}/site`);
  fs.writeFileSync(`${dir}/site/index.html`, '<p>page</p>');
  fs.writeFileSync(`${dir}/site/tami.wasm`, 'x');
  fs.writeFileSync(`${dir}/secret.txt`, 'secret');
  for (const isolate of [true, false]) {
    const server = await serve(`${dir}/site`, { isolate });
    t.after(() => server.close());
    const base = `http://127.0.0.1:${server.address().port}`;
    const get = (url, init) => fetch(base + url, { ...init, headers: { Connection: 'close' } });
    const page = await get('/');
    assert.equal(await page.text(), '<p>page</p>');
    assert.equal(page.headers.get('cross-origin-embedder-policy'), isolate ? 'require-corp' : null);
    assert.equal(page.headers.get('cross-origin-opener-policy'), isolate ? 'same-origin' : null);
    assert.equal((await get('/tami.wasm')).headers.get('content-type'), 'application/wasm');
    for (const escape of ['/%2e%2e/secret.txt', '/..%2fsecret.txt', '/%2e%2e%2fsecret.txt']) {
      const res = await get(escape);
      assert.notEqual(await res.text(), 'secret', escape);
    }
    assert.equal((await get('/', { method: 'POST' })).status, 405);
  }
});
