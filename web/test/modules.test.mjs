// The page's pure modules under node: colouring by a TextMate grammar, the
// documents, programs carried in links, the reports read
// from tami's lines, and the exercises' verdicts.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { flattenGrammar, compileGrammar, tokenize, toJsRegex, scopeClass } from '../highlight.mjs';
import { renderDoc, reportAnchors } from '../docs.mjs';
import { runValues, caseValues, verdictLineKind } from '../exercises.mjs';
import { parseReport, entryProvider } from '../diagnostics.mjs';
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

test('documents: HTML off, code headings anchored by the code, links to the other pages', async () => {
  const md = '# Reports\n\n## F11\nType <b>is</b> `a & b` [x](javascript:void) [y](#f16a) [g](guide.md#top)\n\n' +
    '## F16a: Minimum scopes\n\n```\n<script>\n```\n\n| Code | Text |\n|---|---|\n| R02 | <i> |\n\n- one\n- two\n';
  const html = await renderDoc(md, { links: new Map([['guide.md', 'guide.html']]) });
  assert.match(html, /<h2 id="f11">F11<\/h2>/);
  assert.match(html, /<h2 id="f16a">F16a: Minimum scopes<\/h2>/);
  assert.match(html, /Type &lt;b&gt;is&lt;\/b&gt; <code>a &amp; b<\/code> \[x\]\(javascript:void\) <a href="#f16a">y<\/a> <a href="guide.html#top">g<\/a>/);
  assert.match(html, /<pre><code>&lt;script&gt;\n<\/code><\/pre>/);
  assert.match(html, /<td>R02<\/td>\n<td>&lt;i&gt;<\/td>/);
  assert.doesNotMatch(html, /<(script|b|i)>/);
  assert.deepEqual(reportAnchors(md), ['F11', 'F16a']);
});

test('documents: each example of the guide opens in the playground with its files, input and main program', async () => {
  const md = '# G\n\n```tamrel\nrout main\n```\n\n```output\nx\n```\n\n' +
    '```data poem.txt\nroses\n```\n\n```tamrel tools.tam\nrout t\n```\n\n```tamrel main.tam\n$tools.tam\n```\n\n' +
    '```args\n-f\nmain\n```\n\n```stdin\nAnn\n```\n\n```output\ny\n```\n\n## Next\n\n```output\nno program\n```\n';
  const html = await renderDoc(md, { playground: 'index.html' });
  const links = [...html.matchAll(/<a href="index.html(#z=[^"]+)">Open in the playground<\/a>/g)].map((m) => m[1]);
  assert.equal(links.length, 2);
  assert.deepEqual(await decodeProgram(links[0]), { main: 'prog.tam', files: [['prog.tam', 'rout main\n']], stdin: '' });
  assert.deepEqual(await decodeProgram(links[1]), {
    main: 'main.tam', stdin: 'Ann\n',
    files: [['poem.txt', 'roses\n'], ['tools.tam', 'rout t\n'], ['main.tam', '$tools.tam\n']],
  });
  // The link stands after the last input of its example, before the results.
  assert.match(html, /Ann\n<\/code><\/pre>\n<p class="open-example">/);
});

test('exercise checks: the worker\'s answers become the verdict entry\'s named values, and its lines are coloured by part', () => {
  const ends = [
    [{ timedOut: true }, 'timedOut'], [{ limit: 'output', status: 0 }, 'outputCut'],
    [{ abort: 'RuntimeError: unreachable', status: 0 }, 'aborted'], [{ status: 0, stdout: 'x' }, 'ended'],
    [{ failed: 'RangeError: out of memory' }, 'aborted'],
  ];
  for (const [data, end] of ends) assert.equal(new Map(runValues(data)).get('end'), end, end);
  assert.ok(new Map(runValues({ timedOut: true })).has('out_lost'));
  assert.deepEqual(runValues({ status: 3, stdout: 'a', stderr: 'b', abort: null }),
    [['end', 'ended'], ['status', '3'], ['end_text', ''], ['out', 'a'], ['err', 'b']]);
  // A job the page could not run fails in the page's words, whatever it was expected to print.
  assert.equal(new Map(runValues({ failed: 'RangeError: out of memory' })).get('end_text'),
    'the page could not run it: RangeError: out of memory');
  // The files the case expects, in order; one the run left as the case gave it is
  // in its folder all the same, one it never wrote has no "written".
  const kase = { name: 'c', stdin: '4\n', files: { 'keep.txt': 'k\n' }, expected_stdout: 'ok\n',
    expected_files: { 'out.txt': 'o\n', 'keep.txt': 'k\n', 'gone.txt': 'g\n' } };
  const written = new TextEncoder().encode('o\n');
  const named = caseValues('09-copy', kase, { status: 0, stdout: 'ok\n', stderr: '', files: [['out.txt', written]] });
  assert.deepEqual(named.slice(0, 14), [
    ['case', 'c'], ['stdin', '4\n'], ['stdin_name', 'exercises/09-copy/cases/c/stdin'], ['expected_stdout', 'ok\n'],
    ['file', 'gone.txt'], ['expected', 'g\n'],
    ['file', 'keep.txt'], ['expected', 'k\n'], ['written', 'k\n'],
    ['file', 'out.txt'], ['expected', 'o\n'], ['written', written],
    ['end', 'ended'], ['status', '0']]);
  const kinds = [['FAIL c: standard output differs', 'fail'], ['pass d', 'pass'], ['    -Fizz', 'expected'], ['    +3', 'printed'],
    ['     2', 'context'], ['    | 15', 'shown'], ['    input: none', 'detail'], ['1 passed, 1 failed', 'summary']];
  for (const [line, kind] of kinds) assert.equal(verdictLineKind(line), kind, line);
});

test('reports read from tami\'s own lines: place, code, message, particulars and the link', () => {
  const codes = new Set(['F11']);
  assert.deepEqual(parseReport('** Error (lib/x.tam:12) F11: Type is incompatible: "a"\n', codes), {
    file: 'lib/x.tam', line: 12, from: null, to: null, severity: 'error', code: 'F11',
    message: 'Type is incompatible', particulars: '"a"', mend: '', link: 'reports.html#f11' });
  assert.equal(parseReport('** Error F09: Invalid expression', codes).line, null);
  assert.equal(parseReport('** Error F09: Invalid expression', codes).link, null);
  assert.equal(parseReport('** Fatal Error: Terminating program...', codes), null);
  assert.equal(parseReport('plain output', codes), null);
});

test('marks from the diagnostics entry: ranges from 0 become lines from 1, warnings keep their explanation', async () => {
  const range = (line, from, endLine, to) => ({ start: { line, character: from }, end: { line: endLine, character: to } });
  const result = {
    reports: [
      { code: 'F11', text: 'Type is incompatible: "a"', file: 'm.tam', range: range(1, 16, 1, 19), particulars: ['operator: +'], mend: 'convert', anchor: 'f11' },
      { code: 'P04', text: 'Include file not found', file: '', range: range(0, 0, 0, 0), particulars: [] },
      { code: 'F13', text: 'Unclosed comment', file: 'm.tam', range: range(3, 2, 7, 0), particulars: [], anchor: 'f13' },
      { code: 'P04', text: 'Error opening file: lib', file: 'm.tam', range: range(0, 0, 0, 4), particulars: [],
        continued: ['Also attempted with ".tam"'], anchor: 'p04' },
    ],
    warnings: [{ name: 'compare-in-and-or', text: 'and binds', file: 'm.tam', range: range(2, 13, 2, 16), explanation: 'why', mend: 'how' }],
  };
  const fallback = { diagnose: async () => ['fallback'] };
  const marks = await entryProvider(async () => result, fallback).diagnose([], 'm.tam');
  assert.deepEqual(marks, [
    { file: 'm.tam', line: 2, from: 16, to: 19, severity: 'error', code: 'F11', message: 'Type is incompatible',
      particulars: '"a"; operator: +', mend: 'convert', link: 'reports.html#f11' },
    { file: 'm.tam', line: 4, from: 2, to: null, severity: 'error', code: 'F13', message: 'Unclosed comment',
      particulars: '', mend: '', link: 'reports.html#f13' },
    { file: 'm.tam', line: 1, from: 0, to: 4, severity: 'error', code: 'P04', message: 'Error opening file',
      particulars: 'lib; Also attempted with ".tam"', mend: '', link: 'reports.html#p04' },
    { file: 'm.tam', line: 3, from: 13, to: 16, severity: 'warning', code: 'compare-in-and-or', message: 'and binds',
      particulars: 'why', mend: 'how', link: null },
  ]);
  // A module without the entry: the reports of a compile-only pass.
  assert.deepEqual(await entryProvider(async () => null, fallback).diagnose([], 'm.tam'), ['fallback']);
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
