// The node launcher of the golden pass against the native binary: the same
// program in the same folder must give the same output, status and files,
// including where a console differs from a folder copied into memory
// (closed or full standard output, `..` and absolute names, empty folders,
// input typed after the program asked).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawnSync, spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(process.env.TAMI_WEB_BUILD || path.join(root, 'build-web'));
const native = path.resolve(process.env.TAMI_NATIVE || path.join(root, 'build/tami'));
const launcher = path.join(root, 'web/run-node.mjs');
const tamiMjs = path.join(build, 'tami.mjs');
const haveNative = fs.existsSync(native);

// Each build runs in a folder of its own made from the same tree.
function tree(files) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tami-node-'));
  for (const [name, text] of Object.entries(files)) {
    const full = path.join(dir, name.replace('@', dir));
    fs.mkdirSync(name.endsWith('/') ? full : path.dirname(full), { recursive: true });
    if (!name.endsWith('/')) fs.writeFileSync(full, text.replaceAll('@', dir));
  }
  return dir;
}

function listing(dir) {
  const out = {};
  const walk = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      const r = rel ? `${rel}/${e.name}` : e.name;
      if (e.isDirectory()) walk(path.join(d, e.name), r);
      else out[r] = fs.readFileSync(path.join(d, e.name), 'latin1').replaceAll(dir, '@');
    }
  };
  walk(dir, '');
  return out;
}

const wrap = (build) => (build === 'native' ? [native] : [process.execPath, launcher, tamiMjs]);

// shell: how standard output is connected, as a shell line around the command.
function runBoth(files, { cwd = '', args, stdin = '', shell = null }) {
  const seen = {};
  for (const build of ['native', 'node']) {
    const dir = tree(files);
    const command = [...wrap(build), ...args.map((a) => a.replaceAll('@', dir))];
    const run = shell
      ? spawnSync('bash', ['-c', shell.replace('CMD', command.map((w) => `'${w}'`).join(' '))], { cwd: path.join(dir, cwd), input: stdin })
      : spawnSync(command[0], command.slice(1), { cwd: path.join(dir, cwd), input: stdin });
    const text = (bytes) => bytes.toString().replaceAll(dir, '@');
    seen[build] = { status: run.status, stdout: text(run.stdout), stderr: text(run.stderr), files: listing(dir) };
    fs.rmSync(dir, { recursive: true });
  }
  return seen;
}

const writer = (name) => `rout main\n  def name: str <- "${name}"\n  def out: int\n  def line: str <- "written" & nl\n` +
  '  _prim_fio 1 out name\n  _prim_fio 4 out line\n  _prim_fio 2 out line\n  _prim_cout "done" & nl\n';
const chatty = 'rout main\n  def i: int <- 0\n  loop i < 20000\n    i <- i + 1\n    _prim_cout "line " & str i & nl\n' +
  '  def name: str <- "after.txt"\n  def out: int\n  def line: str <- "end" & nl\n' +
  '  _prim_fio 1 out name\n  _prim_fio 4 out line\n  _prim_fio 2 out line\n';

const cases = [
  ['an include through ..', { 'lib/x.tam': 'rout hi\n  _prim_cout "hi" & nl\n', 'src/m.tam': '$../lib/x.tam\nrout main\n  hi\n' },
    { cwd: 'src', args: ['m'] }],
  ['a source named by an absolute path', { 'p/a.tam': 'rout main\n  _prim_cout "abs" & nl\n', 'here/': '' },
    { cwd: 'here', args: ['@/p/a.tam'] }],
  ['a data file named by an absolute path', { 'w.tam': writer('@/out/abs.txt'), 'out/': '' }, { args: ['w'] }],
  ['a file written into an empty sub-folder', { 'w.tam': writer('sub/empty/o.txt'), 'sub/empty/': '' }, { args: ['w'] }],
  ['a file the program cannot write: no folder', { 'w.tam': writer('none/o.txt') }, { args: ['w'] }],
  ['a closed standard output ends the run silently', { 'c.tam': chatty }, { args: ['c'], shell: 'CMD | head -c 0; echo "status ${PIPESTATUS[0]}"' }],
  ['a full standard output', { 'c.tam': chatty }, { args: ['c'], shell: 'CMD > /dev/full; echo "status $?"' }],
];

for (const [name, files, how] of cases) {
  test(`node runner as the console: ${name}`, { skip: !haveNative && 'no native build (make build)' }, () => {
    const seen = runBoth(files, how);
    assert.deepEqual(seen.node, seen.native);
  });
}

test('node runner: standard input is read when the program asks, not before', { skip: !fs.existsSync(tamiMjs) && 'no WebAssembly build' }, async () => {
  const dir = tree({ 'ask.tam': 'rout main\n  def s: str\n  _prim_cout "name? "\n  _prim_cin s\n  _prim_cout "hello " & s & nl\n' });
  const child = spawn(process.execPath, [launcher, tamiMjs, 'ask'], { cwd: dir });
  let out = '';
  const prompted = new Promise((resolve) => child.stdout.on('data', (d) => { out += d; if (out.includes('name? ')) resolve(); }));
  await prompted;  // the prompt came out while standard input is still open
  child.stdin.end('Ann\n');
  const status = await new Promise((resolve) => child.on('close', resolve));
  fs.rmSync(dir, { recursive: true });
  assert.equal(out, 'name? hello Ann\n');
  assert.equal(status, 0);
});
