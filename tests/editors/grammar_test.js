// Runs the TextMate grammar under vscode-textmate: the VS Code extension's
// wiring, and a table of sample lines with the scope expected at chosen tokens.
// Usage: node grammar_test.js SOURCE_DIR VSCODE_EXTENSION_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const { grammarFile, loadGrammar, tokenise } = require('./textmate');

const [sourceDir, extensionDir] = process.argv.slice(2);

let failures = 0;
function fail(message) { failures++; console.log('FAIL ' + message); }

// --- The extension: the manifest points at a copy of the one grammar file.
const manifest = JSON.parse(fs.readFileSync(path.join(extensionDir, 'package.json'), 'utf8'));
const [language] = manifest.contributes.languages;
const [grammarEntry] = manifest.contributes.grammars;
const grammarPath = path.join(extensionDir, grammarEntry.path);
const sourceGrammar = grammarFile(sourceDir);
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

loadGrammar(sourceDir).then((grammar) => {
  samples.forEach((sample) => checkSample(grammar, sample));
  console.log(`${samples.length} sample tokens; ${failures} failures`);
  process.exit(failures ? 1 : 0);
});
