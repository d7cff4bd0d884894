// `node run-node.mjs path/to/tami.mjs ARGS...` behaves as `tami ARGS...` run
// in the current folder, as far as a console user can tell: every name the
// program looks up (relative, `..`, absolute) is brought in from the real
// file system when first used, standard input is read when the program asks,
// and the files the run wrote, changed or removed are written back. A closed
// standard output ends it silently with status 141, as the broken pipe does
// natively; a write to a full one fails inside the program, which goes on as
// it does natively. The golden pass of the WebAssembly build runs every case
// through it.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { runTami, RunLimit, WriteFailed } from './tami-run.mjs';

const kBrokenPipeStatus = 141;

// What is at a path of the real file system, in the form runTami asks for.
function look(at) {
  let st;
  try {
    st = fs.lstatSync(at);
  } catch {
    return null;
  }
  if (st.isSymbolicLink()) return { kind: 'link', target: fs.readlinkSync(at) };
  if (st.isDirectory()) return { kind: 'dir' };
  if (!st.isFile()) return null;
  try {
    return { kind: 'file', bytes: fs.readFileSync(at) };
  } catch {
    return null;  // unreadable: the program finds nothing, as it cannot open it natively
  }
}

function readInput(max) {
  const buffer = Buffer.alloc(max);
  for (;;) {
    try {
      return buffer.subarray(0, fs.readSync(0, buffer, 0, max, null));
    } catch (e) {
      if (e.code === 'EAGAIN') continue;  // a terminal or pipe not ready yet
      if (e.code === 'EOF') return buffer.subarray(0, 0);
      throw e;
    }
  }
}

function writeOutput(fd, bytes) {
  try {
    for (let at = 0; at < bytes.length;) at += fs.writeSync(fd, bytes, at);
  } catch (e) {
    if (e.code === 'EPIPE') throw new RunLimit('closed');
    if (e.code === 'EAGAIN') return writeOutput(fd, bytes);
    throw new WriteFailed(e.code);
  }
}

function writeBack({ files, removed }) {
  for (const [name, bytes] of files) {
    fs.mkdirSync(path.dirname(name), { recursive: true });
    fs.writeFileSync(name, bytes);
  }
  for (const name of removed) fs.rmSync(name, { force: true });
}

const [tamiPath, ...args] = process.argv.slice(2);
// The module's loader, written as an ES module for the page, still reaches
// node's file system through the CommonJS names when it runs under node.
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = path.dirname(path.resolve(tamiPath));
const { default: createTami } = await import(pathToFileURL(path.resolve(tamiPath)).href);
const wasm = fs.readFileSync(tamiPath.replace(/\.mjs$/, '.wasm'));
const io = { read: readInput, write: writeOutput };
try {
  const result = await runTami(createTami, wasm, { args, cwd: process.cwd(), host: { look }, io });
  writeBack(result);
  if (result.abort) {
    process.stderr.write(`tami.wasm ended abnormally: ${result.abort}\n`);
    process.exitCode = 134;
  } else {
    process.exitCode = result.status;
  }
} catch (e) {
  if (!(e instanceof RunLimit)) throw e;
  writeBack(e);
  process.exitCode = kBrokenPipeStatus;
}
