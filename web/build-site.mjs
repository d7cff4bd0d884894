// Assembles the page: node web/build-site.mjs SOURCE_DIR BUILD_DIR
// writes BUILD_DIR/site, a folder any static host can serve as it is: the
// page's files from web/, tami.mjs and tami.wasm from BUILD_DIR, the examples
// with an index, the exercises of the kit (statements, starters and cases,
// never the solutions), the editor's colouring rules drawn from the TextMate
// grammar, the guide and the explanation of the report codes rendered from
// doc/, and the offline cache's list of files.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import crypto from 'node:crypto';
import { flattenGrammar, compileGrammar, tokenize, scopeClass } from './highlight.mjs';

try {
  await import('markdown-it');
} catch {
  console.error('build-site: markdown-it, which renders the documents, is not installed: run npm ci in web/ (make web does)');
  process.exit(1);
}
const { renderDoc, reportAnchors } = await import('./docs.mjs');

const kEscapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const escapeHtml = (s) => s.replace(/[&<>"']/g, (c) => kEscapes[c]);

const [source, build] = process.argv.slice(2).map((p) => path.resolve(p));
const site = path.join(build, 'site');
const kPageFiles = ['index.html', 'style.css', 'favicon.svg', 'app.mjs', 'editor.mjs', 'console.mjs', 'files.mjs',
  'run.mjs', 'diagnostics.mjs', 'exercises.mjs', 'jobs.mjs', 'written.mjs', 'worker.mjs', 'tami-run.mjs', 'tami-diagnose.mjs', 'highlight.mjs',
  'share.mjs', 'input-buffer.mjs', 'output-ring.mjs', 'zip.mjs'];
const kGrammar = 'editors/textmate/tamrel.tmLanguage.json';
const kDocs = ['reports.md', 'guide.md'];

fs.rmSync(site, { recursive: true, force: true });
fs.mkdirSync(site, { recursive: true });
for (const f of kPageFiles) fs.copyFileSync(path.join(source, 'web', f), path.join(site, f));
for (const f of ['tami.mjs', 'tami.wasm']) fs.copyFileSync(path.join(build, f), path.join(site, f));
// The step-through view, and the build of the engine that records a run for it.
for (const f of ['step.mjs', 'step.css', 'step-trace.mjs', 'step-record.mjs']) fs.copyFileSync(path.join(source, 'web', f), path.join(site, f));
for (const f of ['tami-trace.mjs', 'tami-trace.wasm']) fs.copyFileSync(path.join(build, f), path.join(site, f));

// Colouring: the grammar the editors use, flattened into plain rules.
const grammarFile = path.join(source, kGrammar);
let grammar = null;
if (fs.existsSync(grammarFile)) {
  const flat = flattenGrammar(JSON.parse(fs.readFileSync(grammarFile, 'utf8')),
    (problem) => console.warn(`build-site: ${kGrammar}: ${problem} (left out)`));
  fs.writeFileSync(path.join(site, 'grammar.json'), JSON.stringify(flat));
  grammar = compileGrammar(flat);
} else {
  console.log(`build-site: no ${kGrammar}: the editor shows the program without colours`);
}

// The documents: the explanation of each report code (linked from the
// reports on the page) and the guide to the language, each a page of its own.
// Their Tamrel examples are coloured as in the editor.
const colour = (code, lang) => {
  if (lang !== 'tamrel' || !grammar) return null;
  return tokenize(code, grammar).map((r) => (r.scope
    ? `<span class="${scopeClass(r.scope)}">${escapeHtml(r.text)}</span>` : escapeHtml(r.text))).join('');
};
const docs = kDocs.filter((d) => fs.existsSync(path.join(source, 'doc', d)));
const links = new Map(docs.map((d) => [d, d.replace(/\.md$/, '.html')]));
for (const doc of docs) {
  const md = fs.readFileSync(path.join(source, 'doc', doc), 'utf8');
  const title = (/^#\s+(.*)$/m.exec(md) || [, doc])[1];
  const body = await renderDoc(md, { colour, links, playground: doc === 'guide.md' ? 'index.html' : null });
  fs.writeFileSync(path.join(site, links.get(doc)), `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<link rel="icon" href="favicon.svg" type="image/svg+xml">
<link rel="stylesheet" href="style.css">
</head>
<body class="doc">
<nav><a href="index.html" id="back">← Back to the playground</a></nav>
<main>
${body}
</main>
</body>
</html>
`);
}
if (docs.includes('reports.md')) {
  const md = fs.readFileSync(path.join(source, 'doc', 'reports.md'), 'utf8');
  fs.writeFileSync(path.join(site, 'report-codes.json'), JSON.stringify(reportAnchors(md)));
} else {
  console.log('build-site: no doc/reports.md: report codes on the page are not linked');
}

// Examples: each program with the files it includes ($name lines, found
// beside the program or from the examples folder, as a run from there would).
const examplesDir = path.join(source, 'examples');
const includes = (file, seen) => {
  const out = [];
  const text = fs.readFileSync(path.join(examplesDir, file), 'utf8');
  for (const m of text.matchAll(/^[ \t]*\$(.+?)[ \t]*$/gm)) {
    const candidates = [m[1], path.posix.join(path.posix.dirname(file), m[1])];
    const found = candidates.map((c) => path.posix.normalize(c))
      .find((c) => !c.startsWith('..') && fs.existsSync(path.join(examplesDir, c)));
    if (found && !seen.has(found)) {
      seen.add(found);
      out.push(found, ...includes(found, seen));
    }
  }
  return out;
};
const title = (text) => {
  const m = /^\s*\{\{?\s*([^\n}]*)/.exec(text);
  return m ? m[1].split(/[.:;](?:\s|$)/)[0].trim() : '';
};
const examples = [];
for (const entry of fs.readdirSync(examplesDir).filter((f) => f.endsWith('.tam')).sort()) {
  const files = [entry, ...includes(entry, new Set([entry]))];
  for (const f of files) {
    fs.mkdirSync(path.join(site, 'examples', path.dirname(f)), { recursive: true });
    fs.copyFileSync(path.join(examplesDir, f), path.join(site, 'examples', f));
  }
  examples.push({ name: entry.replace(/\.tam$/, ''), title: title(fs.readFileSync(path.join(examplesDir, entry), 'utf8')), files });
}
fs.writeFileSync(path.join(site, 'examples', 'index.json'), JSON.stringify(examples, null, 1));

// The exercises of the kit: each folder's statement, starter and cases in
// one index. The reference solutions stay out of the site.
const kitDir = path.join(source, 'exercises');
const readTree = (dir) => {
  const out = {};
  if (!fs.existsSync(dir)) return out;
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, e.name);
    if (e.isDirectory()) for (const [k, v] of Object.entries(readTree(full))) out[`${e.name}/${k}`] = v;
    else out[e.name] = fs.readFileSync(full, 'utf8');
  }
  return out;
};
const optional = (file) => (fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : '');
const exercises = [];
for (const id of fs.existsSync(kitDir) ? fs.readdirSync(kitDir).sort() : []) {
  const dir = path.join(kitDir, id);
  if (id === 'solutions' || !fs.existsSync(path.join(dir, 'cases'))) continue;
  const statement = optional(path.join(dir, 'README.md'));
  const cases = fs.readdirSync(path.join(dir, 'cases')).sort().map((name) => {
    const at = path.join(dir, 'cases', name);
    return { name, stdin: optional(path.join(at, 'stdin')), files: readTree(path.join(at, 'files')),
      expected_stdout: optional(path.join(at, 'expected_stdout')), expected_files: readTree(path.join(at, 'expected_files')) };
  });
  exercises.push({ id, title: (/^#\s+(.*)$/m.exec(statement) || [, id])[1], statement: await renderDoc(statement, { colour }),
    starter: optional(path.join(dir, 'starter.tam')), cases });
}
fs.mkdirSync(path.join(site, 'exercises'), { recursive: true });
fs.writeFileSync(path.join(site, 'exercises', 'index.json'), JSON.stringify(exercises));

// The offline cache: every file of the site, and a version from their bytes.
const all = [];
const walk = (dir, rel) => {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const r = rel ? `${rel}/${e.name}` : e.name;
    if (e.isDirectory()) walk(path.join(dir, e.name), r);
    else all.push(r);
  }
};
walk(site, '');
all.sort();
const hash = crypto.createHash('sha256');
for (const f of all) hash.update(f).update(fs.readFileSync(path.join(site, f)));
const sw = fs.readFileSync(path.join(source, 'web', 'sw.js'), 'utf8')
  .replace('@VERSION@', hash.digest('hex').slice(0, 16))
  .replace('/*@ASSETS@*/[]', JSON.stringify(['./', ...all]));
fs.writeFileSync(path.join(site, 'sw.js'), sw);
all.push('sw.js');

let raw = 0;
let gz = 0;
for (const f of all) {
  const bytes = fs.readFileSync(path.join(site, f));
  raw += bytes.length;
  gz += zlib.gzipSync(bytes, { level: 9 }).length;
}
console.log(`build-site: ${path.relative(process.cwd(), site) || site}: ${all.length} files, ` +
  `${(raw / 1024).toFixed(0)} KB, ${(gz / 1024).toFixed(0)} KB gzipped`);
