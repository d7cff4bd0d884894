// The page's highlighter against the reference TextMate engine (the one the
// editor tests install in tests/editors): every shipped program, and the
// line-end cases, must get the same scopes character by character.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { flattenGrammar, compileGrammar, tokenize } from '../highlight.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const editorTests = path.join(root, 'tests/editors');
const { shippedPrograms } = createRequire(import.meta.url)(path.join(editorTests, 'shipped_programs.js'));
const installed = fs.existsSync(path.join(editorTests, 'node_modules/vscode-textmate'));

// The shipped programs, and the golden cases whose lines end in CR LF or hold a CR.
function programs() {
  const found = shippedPrograms(root);
  for (const c of ['robust/crlf-line-ends/prog.tam', 'robust/crlf-line-ends/lib.tam', 'robust/lone-cr-is-a-blank/prog.tam',
    'kelto/writer-line-text-trimmed/t.tam']) {
    found.push([c, fs.readFileSync(path.join(root, 'tests/golden', c), 'latin1')]);
  }
  return found;
}

// The scope path of every character but the line ends, outermost first.
function pageScopes(text, grammar) {
  const out = [];
  for (const run of tokenize(text, grammar)) for (const ch of run.text) if (ch !== '\n') out.push(run.scope);
  return out;
}

function referenceScopes(text, grammar, tokenise) {
  const out = [];
  for (const t of tokenise(grammar, text).tokens) {
    for (let i = t.start; i < t.end; i++) out.push(t.scopes.slice(1).join(' '));
  }
  return out;
}

test('the page colours every shipped program as the reference TextMate engine does', { skip: !installed && 'tests/editors has no npm packages (sh tests/editors/install-packages.sh)' }, async () => {
  const require = createRequire(import.meta.url);
  const { loadGrammar, tokenise } = require(path.join(editorTests, 'textmate.js'));
  const reference = await loadGrammar(root);
  const json = JSON.parse(fs.readFileSync(path.join(root, 'editors/textmate/tamrel.tmLanguage.json'), 'utf8'));
  const page = compileGrammar(flattenGrammar(json));
  const shipped = programs();
  assert.ok(shipped.length > 30, `${shipped.length} programs`);
  for (const [name, text] of shipped) {
    const mine = pageScopes(text, page);
    const theirs = referenceScopes(text, reference, tokenise);
    assert.equal(mine.length, theirs.length, name);
    const at = mine.findIndex((s, i) => s !== theirs[i]);
    if (at >= 0) {
      const offset = text.replace(/\n/g, '').slice(0, at).length;
      assert.fail(`${name}: character ${at} (${JSON.stringify(text.replace(/\n/g, '⏎').slice(Math.max(0, offset - 10), offset + 10))}): page "${mine[at]}", reference "${theirs[at]}"`);
    }
  }
});
