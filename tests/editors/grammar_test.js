// Runs the TextMate grammar under vscode-textmate and checks the scopes it
// gives: a table of sample lines with chosen tokens, the VS Code extension's
// wiring, and every shipped program (examples, exercises, the ```tamrel blocks
// of doc/*.md), whose tokens must agree with what tami's own lexer reports: an
// invalid token exactly where tami reports F01, a string or comment still open
// at the end exactly where it reports F04 or F13.
// Usage: node grammar_test.js SOURCE_DIR VSCODE_EXTENSION_DIR TAMI
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const [sourceDir, extensionDir, tamiArg] = process.argv.slice(2);
const tami = path.resolve(tamiArg);

let failures = 0;
function fail(message) { failures++; console.log('FAIL ' + message); }

let vsctm, oniguruma;
try {
  vsctm = require('vscode-textmate');
  oniguruma = require('vscode-oniguruma');
} catch (e) {
  console.log('SKIP: vscode-textmate or vscode-oniguruma is not installed (npm ci in tests/editors)');
  process.exit(77);
}

// --- The extension: the manifest points at a copy of the one grammar file.
const manifest = JSON.parse(fs.readFileSync(path.join(extensionDir, 'package.json'), 'utf8'));
const [language] = manifest.contributes.languages;
const [grammarEntry] = manifest.contributes.grammars;
const grammarPath = path.join(extensionDir, grammarEntry.path);
const sourceGrammar = path.join(sourceDir, 'editors/textmate/tamrel.tmLanguage.json');
if (!fs.existsSync(grammarPath)) {
  fail(`the extension's grammar ${grammarPath} does not exist`);
} else if (!fs.readFileSync(grammarPath).equals(fs.readFileSync(sourceGrammar))) {
  fail(`the extension's grammar ${grammarPath} differs from ${sourceGrammar}`);
}
const grammarJson = JSON.parse(fs.readFileSync(sourceGrammar, 'utf8'));
if (grammarEntry.language !== language.id) fail('the grammar is contributed for another language id');
if (grammarEntry.scopeName !== grammarJson.scopeName) fail(`scopeName ${grammarEntry.scopeName} is not the grammar's`);
if (!language.extensions.includes('.tam')) fail('the language is not bound to .tam files');
const config = JSON.parse(fs.readFileSync(path.join(extensionDir, language.configuration), 'utf8'));
if (config.comments.lineComment !== '{{' || String(config.comments.blockComment) !== '{,}')
  fail('language-configuration.json has other comment markers than {{ and { }');

// --- The tokeniser.
const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
const ready = oniguruma.loadWASM(wasm).then(() => ({
  createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
  createOnigString: (text) => new oniguruma.OnigString(text),
}));
const registry = new vsctm.Registry({
  onigLib: ready,
  loadGrammar: async (scope) => (scope === grammarJson.scopeName
    ? vsctm.parseRawGrammar(fs.readFileSync(sourceGrammar, 'utf8'), sourceGrammar) : null),
});

// Tokens of a text: [{line, start, end, text, scopes}], and the rule stack at the end.
function tokenise(grammar, text) {
  const tokens = [];
  let stack = vsctm.INITIAL;
  text.split('\n').forEach((line, lineNo) => {
    const result = grammar.tokenizeLine(line, stack);
    for (const t of result.tokens) {
      tokens.push({ line: lineNo, start: t.startIndex, end: Math.min(t.endIndex, line.length),
        text: line.slice(t.startIndex, t.endIndex), scopes: t.scopes });
    }
    stack = result.ruleStack;
  });
  return { tokens, closed: stack.depth === 1 };
}

// Sample lines: [source, token, expected innermost scope, occurrence (default 0)].
// Every character of the token's occurrence must carry the expected scope.
const samples = [
  // Operators: "<-" is read before "<", and a minus sign is always an operator.
  ['x<-5', '<-', 'keyword.operator.assignment.tamrel'],
  ['x<-5', '5', 'constant.numeric.integer.tamrel'],
  ['cond x < -5', '<', 'keyword.operator.comparison.tamrel'],
  ['cond x < -5', '-', 'keyword.operator.arithmetic.tamrel'],
  ['cond a <> b', '<>', 'keyword.operator.comparison.tamrel'],
  ['cond a >= b', '>=', 'keyword.operator.comparison.tamrel'],
  ['cond a <= b', '<=', 'keyword.operator.comparison.tamrel'],
  ['x <- a ^ 2 mod 3', '^', 'keyword.operator.arithmetic.tamrel'],
  ['x <- a ^ 2 mod 3', 'mod', 'keyword.operator.word.tamrel'],
  ['t <- "a" & b', '&', 'keyword.operator.concatenation.tamrel'],
  ['x.y', '.', 'punctuation.other.tamrel'],
  // Keywords are whole, case-sensitive words.
  ['def x: int', 'def', 'keyword.declaration.variable.tamrel'],
  ['def x: int', 'int', 'storage.type.tamrel'],
  ['def x: int', ':', 'punctuation.separator.type.tamrel'],
  ['Def x', 'Def', 'variable.other.tamrel'],
  ['const limit: rat <- 2.5', 'const', 'keyword.declaration.constant.tamrel'],
  ['const limit: rat <- 2.5', 'rat', 'storage.type.tamrel'],
  ['loop order or xor', 'loop', 'keyword.control.tamrel'],
  ['loop order or xor', 'order', 'variable.other.tamrel'],
  ['loop order or xor', 'or', 'keyword.operator.word.tamrel', 1],
  ['loop order or xor', 'xor', 'variable.other.tamrel'],
  ['cond a and b', 'and', 'keyword.operator.word.tamrel'],
  ['  return str n', 'return', 'keyword.control.tamrel'],
  ['  return str n', 'str', 'storage.type.tamrel'],
  ['def file_push: int', 'file_push', 'variable.other.tamrel'],
  ['file push pop', 'push', 'keyword.other.reserved.tamrel'],
  ['rout fact: int (n: int)', 'rout', 'keyword.declaration.routine.tamrel'],
  ['rout fact: int (n: int)', 'fact', 'entity.name.function.tamrel'],
  ['rout fact: int (n: int)', '(', 'punctuation.section.parens.begin.tamrel'],
  ['rout fact: int (n: int)', 'n', 'variable.other.tamrel', 1],
  ['routine <- 1', 'routine', 'variable.other.tamrel'],
  // Primitives and nl.
  ['_prim_cout x & nl', '_prim_cout', 'support.function.primitive.tamrel'],
  ['_prim_cout x & nl', 'nl', 'constant.language.newline.tamrel'],
  ['_prim_coutx <- nl2', '_prim_coutx', 'variable.other.tamrel'],
  ['_prim_coutx <- nl2', 'nl2', 'variable.other.tamrel'],
  ['_prim_fio 3 h line', '_prim_fio', 'support.function.primitive.tamrel'],
  ['_prim_cin a', '_prim_cin', 'support.function.primitive.tamrel'],
  ['_prim_asc c 65', '_prim_asc', 'support.function.primitive.tamrel'],
  ['_prim_rand r', '_prim_rand', 'support.function.primitive.tamrel'],
  ['_prim_stop', '_prim_stop', 'support.function.primitive.tamrel'],
  // Numbers: digits and dots after a first digit; a dot makes a rat.
  ['x <- 12.5', '12.5', 'constant.numeric.rat.tamrel'],
  ['x <- 3.', '3.', 'constant.numeric.rat.tamrel'],
  ['x <- 1.2.3', '1.2.3', 'constant.numeric.rat.tamrel'],
  ['x <- 12ab', '12', 'constant.numeric.integer.tamrel'],
  ['x <- 12ab', 'ab', 'variable.other.tamrel'],
  ['x <- 1or 2', 'or', 'keyword.operator.word.tamrel'],
  ['x <- ab12', 'ab12', 'variable.other.tamrel'],
  ['x <- a.5', '5', 'constant.numeric.integer.tamrel'],
  // Strings: a doubled quote is one quote; a string goes on over a line end.
  ['t <- "say ""hi""" & nl', '""', 'constant.character.escape.quote.tamrel'],
  ['t <- "say ""hi""" & nl', 'hi', 'string.quoted.double.tamrel'],
  ['t <- "say ""hi""" & nl', 'nl', 'constant.language.newline.tamrel'],
  ['t <- "" & x', 'x', 'variable.other.tamrel'],
  ['t <- "first\nsecond" & x', 'second', 'string.quoted.double.tamrel'],
  ['t <- "first\nsecond" & x', 'x', 'variable.other.tamrel'],
  ['t <- "{ no comment }"', '{ no comment }', 'string.quoted.double.tamrel'],
  // Comments: {{ to the end of the line; { } across lines, not nested.
  ['x <- 1 {{ a } b', '} b', 'comment.line.double-brace.tamrel'],
  ['{{ only a comment', 'only', 'comment.line.double-brace.tamrel'],
  ['x <- 1 { one\ntwo\n} y', 'two', 'comment.block.tamrel'],
  ['x <- 1 { one\ntwo\n} y', 'y', 'variable.other.tamrel'],
  ['{ a { b } c', 'c', 'variable.other.tamrel'],
  ['{ a {{ b } c', 'c', 'variable.other.tamrel'],
  ['{ "quote } x', 'x', 'variable.other.tamrel'],
  // Labels and goto.
  ['#again x <- x + 1', 'again', 'entity.name.label.tamrel'],
  ['#again x <- x + 1', '#', 'punctuation.definition.label.tamrel'],
  ['#again x <- x + 1', 'x', 'variable.other.tamrel'],
  ['  goto again', 'goto', 'keyword.control.goto.tamrel'],
  ['  goto again', 'again', 'entity.name.label.tamrel'],
  // Includes: the rest of the line, verbatim, is the file name.
  ['$lib/console.tam', '$', 'keyword.control.directive.include.tamrel'],
  ['$lib/console.tam', 'lib/console.tam', 'string.unquoted.include.tamrel'],
  ['$ lib {{ x', ' lib {{ x', 'string.unquoted.include.tamrel'],
  ['x <- $val', 'val', 'string.unquoted.include.tamrel'],
  // Characters that start no token.
  ['x <- 1 } 2', '}', 'invalid.illegal.character.tamrel'],
  ['x <- 5 % 2', '%', 'invalid.illegal.character.tamrel'],
  ['x <- !y', '!', 'invalid.illegal.character.tamrel'],
  ['x\t<-\t5', '<-', 'keyword.operator.assignment.tamrel'],
];

function checkSample(grammar, [source, token, scope, occurrence = 0]) {
  const label = `${JSON.stringify(source)} token ${JSON.stringify(token)}`;
  const lines = source.split('\n');
  let found = null, seen = 0;
  lines.forEach((line, lineNo) => {
    for (let at = line.indexOf(token); at >= 0 && !found; at = line.indexOf(token, at + 1)) {
      if (seen++ === occurrence) found = { lineNo, at };
    }
  });
  if (!found) { fail(`${label}: not in the sample`); return; }
  const { tokens } = tokenise(grammar, source);
  const covering = tokens.filter((t) => t.line === found.lineNo && t.end > found.at && t.start < found.at + token.length);
  const wrong = covering.find((t) => t.scopes[t.scopes.length - 1] !== scope);
  if (wrong) fail(`${label}: expected ${scope}, got ${wrong.scopes.join(' ')} on ${JSON.stringify(wrong.text)}`);
}

// The shipped programs: [name, text, folder to compile it in (for its includes)].
function programs() {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name.endsWith('.tam')) found.push([path.relative(sourceDir, full), fs.readFileSync(full, 'utf8'), dir]);
    }
  };
  walk(path.join(sourceDir, 'examples'));
  walk(path.join(sourceDir, 'exercises'));
  const docDir = path.join(sourceDir, 'doc');
  if (fs.existsSync(docDir)) {
    for (const name of fs.readdirSync(docDir).filter((n) => n.endsWith('.md'))) {
      const text = fs.readFileSync(path.join(docDir, name), 'utf8');
      let n = 0;
      for (const m of text.matchAll(/^```tamrel[^\n]*\n([\s\S]*?)^```/gm)) {
        found.push([`doc/${name} block ${++n}`, m[1], path.join(sourceDir, 'examples')]);
      }
    }
  }
  return found;
}

// What tami's lexer says of a program: compiled with -k (not run) in its folder.
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tami-grammar-'));
function lexerReports(text, folder) {
  const source = path.join(scratch, 'program.tam');
  fs.writeFileSync(source, text);
  const run = spawnSync(tami, ['-k', path.join(scratch, 'out.kel'), source], { cwd: folder, encoding: 'latin1' });
  if (run.error) throw new Error(`cannot run ${tami}: ${run.error.message}`);
  const stderr = run.stderr;
  return { f01: stderr.includes('F01: '), open: /F04: |F13: /.test(stderr), fatal: stderr.includes('Fatal Error') };
}

function checkProgram(grammar, [name, text, folder]) {
  const { tokens, closed } = tokenise(grammar, text);
  const bad = tokens.find((t) => t.scopes.some((s) => s.startsWith('invalid.')));
  const lexer = lexerReports(text, folder);
  // A fatal report ends the reading early: then only what tami did report counts.
  if (lexer.f01 && !bad) fail(`${name}: tami reports F01 but the grammar finds no invalid token`);
  if (bad && !lexer.f01 && !lexer.fatal) fail(`${name}:${bad.line + 1}: invalid token ${JSON.stringify(bad.text)}, which tami accepts`);
  if (lexer.open && closed) fail(`${name}: tami finds a string or comment open at the end, the grammar does not`);
  if (!closed && !lexer.open && !lexer.fatal) fail(`${name}: the grammar leaves a string or comment open at the end`);
}

registry.loadGrammar(grammarJson.scopeName).then((grammar) => {
  samples.forEach((sample) => checkSample(grammar, sample));
  const shipped = programs();
  shipped.forEach((program) => checkProgram(grammar, program));
  fs.rmSync(scratch, { recursive: true });
  console.log(`${samples.length} sample tokens, ${shipped.length} programs tokenised; ${failures} failures`);
  process.exit(failures ? 1 : 0);
});
