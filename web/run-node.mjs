// `node run-node.mjs path/to/tami.mjs ARGS...` behaves as `tami ARGS...` run
// in the current folder: the folder's files go into the module's file system,
// standard input is read whole, and the files the run wrote or changed are
// written back. The golden pass of the WebAssembly build runs every case
// through it.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import { runTami } from './tami-run.mjs';

function readTree(dir, prefix, out, links) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const rel = prefix ? prefix + '/' + entry.name : entry.name;
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) readTree(full, rel, out, links);
    else if (entry.isSymbolicLink()) links.set(rel, fs.readlinkSync(full));
    else if (entry.isFile()) out.set(rel, new Uint8Array(fs.readFileSync(full)));
  }
  return out;
}

const [tamiPath, ...args] = process.argv.slice(2);
// The module's loader, written as an ES module for the page, still reaches
// node's file system through the CommonJS names when it runs under node.
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = path.dirname(path.resolve(tamiPath));
const { default: createTami } = await import(pathToFileURL(path.resolve(tamiPath)).href);
const wasm = fs.readFileSync(tamiPath.replace(/\.mjs$/, '.wasm'));
const cwd = process.cwd();
const input = fs.readFileSync(0);
let at = 0;
const io = {
  read(max) {
    const bytes = input.subarray(at, Math.min(input.length, at + max));
    at += bytes.length;
    return bytes;
  },
  write(fd, bytes) { fs.writeSync(fd, bytes); },
};
const links = new Map();
const files = readTree(cwd, '', new Map(), links);
const result = await runTami(createTami, wasm, { args, files, links, cwd, io });
for (const [name, bytes] of result.files) fs.writeFileSync(path.join(cwd, name), bytes);
if (result.abort) {
  process.stderr.write(`tami.wasm ended abnormally: ${result.abort}\n`);
  process.exitCode = 134;
} else {
  process.exitCode = result.status;
}
