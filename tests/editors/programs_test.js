// Colours every shipped program (examples, exercises, the ```tamrel blocks of
// doc/*.md) with one editor's rules, the TextMate grammar or Vim's syntax file,
// and checks that they agree with what tami's own lexer reports of it: an
// invalid token exactly where tami reports F01, a string or comment open at
// the end exactly where it reports F04 or F13.
// Usage: node programs_test.js textmate|vim SOURCE_DIR TAMI
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { shippedPrograms } = require('./shipped_programs');

const [editor, sourceDir, tamiArg] = process.argv.slice(2);
const tami = path.resolve(tamiArg);
let failures = 0;
function fail(message) { failures++; console.log('FAIL ' + message); }

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tami-colouring-'));
const source = path.join(scratch, 'program.tam');

// What tami's lexer says of the program in `source`: compiled with -k, not run.
function lexerReports(folder) {
  const run = spawnSync(tami, ['-k', path.join(scratch, 'out.kel'), source], { cwd: folder, encoding: 'latin1' });
  if (run.error) throw new Error(`cannot run ${tami}: ${run.error.message}`);
  return { f01: run.stderr.includes('F01: '), open: /F04: |F13: /.test(run.stderr), fatal: run.stderr.includes('Fatal Error') };
}

// Each colouring: the first line (from 1) with an invalid token or 0, and whether the end is open.
function textmateColouring(tokenise, grammar, text) {
  const { tokens, closed } = tokenise(grammar, text);
  const bad = tokens.find((t) => t.scopes.some((s) => s.startsWith('invalid.')));
  return { invalid: bad ? bad.line + 1 : 0, open: !closed };
}

function vimColouring() {
  const result = path.join(scratch, 'vim-result');
  const run = spawnSync('vim', ['-Nu', 'NONE', '-i', 'NONE', '-es',
    '--cmd', `set rtp^=${path.join(sourceDir, 'editors/vim')}`, '--cmd', 'filetype on', '--cmd', 'syntax on',
    '-S', path.join(__dirname, 'vim_flags.vim'), source],
  { env: { ...process.env, TAMI_VIM_RESULT: result }, stdio: 'ignore', timeout: 60000 });
  if (run.status !== 0 || !fs.existsSync(result)) throw new Error(`vim ended with status ${run.status}`);
  const [invalid, open] = fs.readFileSync(result, 'utf8').trim().split('\n').map(Number);
  fs.rmSync(result);
  return { invalid, open: open === 1 };
}

function agree(name, colouring, lexer) {
  // A fatal report ends the reading early: then only what tami did report counts.
  if (lexer.f01 && !colouring.invalid) fail(`${name}: tami reports F01 but ${editor} marks no invalid token`);
  if (colouring.invalid && !lexer.f01 && !lexer.fatal)
    fail(`${name}:${colouring.invalid}: ${editor} marks an invalid token that tami accepts`);
  if (lexer.open && !colouring.open) fail(`${name}: tami finds a string or comment open at the end, ${editor} does not`);
  if (colouring.open && !lexer.open && !lexer.fatal) fail(`${name}: ${editor} leaves a string or comment open at the end`);
}

async function colouring() {
  if (editor === 'vim') {
    if (spawnSync('vim', ['--version']).status !== 0) {
      console.log('SKIP: vim is not installed (make test installs it)');
      process.exit(77);
    }
    return () => vimColouring();
  }
  const { loadGrammar, tokenise } = require('./textmate');  // exits 77 without the npm packages
  const grammar = await loadGrammar(sourceDir);
  return (text) => textmateColouring(tokenise, grammar, text);
}

colouring().then((colour) => {
  const shipped = shippedPrograms(sourceDir);
  for (const [name, text, folder] of shipped) {
    fs.writeFileSync(source, text, 'latin1');
    agree(name, colour(text), lexerReports(folder));
  }
  fs.rmSync(scratch, { recursive: true });
  console.log(`${shipped.length} programs coloured by ${editor} as tami's lexer reads them; ${failures} failures`);
  process.exit(failures ? 1 : 0);
});
