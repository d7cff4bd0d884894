// Loads editors/textmate/tamrel.tmLanguage.json into vscode-textmate and cuts
// texts into tokens with it, for the editor tests. Exits with 77 (skipped)
// when the npm packages are not installed.
'use strict';
const fs = require('fs');
const path = require('path');

let vsctm, oniguruma;
try {
  vsctm = require('vscode-textmate');
  oniguruma = require('vscode-oniguruma');
} catch (e) {
  console.log('SKIP: vscode-textmate or vscode-oniguruma is not installed (npm ci in tests/editors)');
  process.exit(77);
}

function grammarFile(sourceDir) {
  return path.join(sourceDir, 'editors/textmate/tamrel.tmLanguage.json');
}

// Resolves to the grammar, ready for tokenise.
function loadGrammar(sourceDir) {
  const file = grammarFile(sourceDir);
  const scopeName = JSON.parse(fs.readFileSync(file, 'utf8')).scopeName;
  const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
  const onigLib = oniguruma.loadWASM(wasm).then(() => ({
    createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
    createOnigString: (text) => new oniguruma.OnigString(text),
  }));
  const registry = new vsctm.Registry({
    onigLib,
    loadGrammar: async (scope) => (scope === scopeName
      ? vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file) : null),
  });
  return registry.loadGrammar(scopeName);
}

// Tokens of a text, [{line, start, end, text, scopes}], and whether the text
// ends with no string or comment open (the rule stack back at its root).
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

module.exports = { grammarFile, loadGrammar, tokenise };
