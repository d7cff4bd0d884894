// One run of tami in a fresh instance of the WebAssembly module: the page's
// worker and the node launcher of the golden pass both run programs through
// this, so the tests exercise what learners use. An instance runs exactly one
// program (its exit ends the runtime); instantiating a compiled module again
// costs a few milliseconds.
//
// The program's files live in the instance's in-memory file system. The page
// puts its files under `cwd` before the run; a launcher with a real file
// system underneath passes `host` instead, and every name the program looks
// up is brought in from there on first use, at the same path. After the run
// every file that is new or changed is handed back.

export class RunLimit extends Error {}

// Thrown by io.write when the stream cannot take the bytes, with the
// system's error name (ENOSPC for a full device): the program's write fails
// with that error, as it would natively.
export class WriteFailed extends Error {}

const kTypeBits = 0o170000;
const kDir = 0o040000;
const kFile = 0o100000;
const kLink = 0o120000;
// The module's error numbers (WASI's) for a failed write.
const kErrno = { ENOSPC: 51, EIO: 29 };
const kSkipped = new Set(['/dev', '/proc']);

function mkdirs(FS, path) {
  let at = '';
  for (const part of path.split('/').filter(Boolean)) {
    at += '/' + part;
    try { FS.mkdir(at); } catch { /* it exists */ }
  }
}

function walk(FS, dir, prefix, out) {
  for (const name of FS.readdir(dir)) {
    if (name === '.' || name === '..') continue;
    const path = dir === '/' ? '/' + name : dir + '/' + name;
    if (kSkipped.has(path)) continue;
    const rel = prefix === null ? path : prefix ? prefix + '/' + name : name;
    const type = FS.lstat(path).mode & kTypeBits;
    if (type === kDir) walk(FS, path, prefix === null ? null : rel, out);
    else if (type === kFile) out.set(rel, FS.readFile(path));
  }
  return out;
}

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// host.look(path): null when nothing is there, else { kind: 'dir' },
// { kind: 'file', bytes } or { kind: 'link', target }. A name the in-memory
// tree lacks is looked for there once; what is found becomes a node of the
// tree, and `brought` remembers the bytes each file came with.
function bringInOnLookup(FS, host, brought) {
  const { MEMFS } = FS.filesystems;
  const ops = MEMFS.ops_table.dir.node;
  const ownLookup = ops.lookup;
  ops.lookup = (parent, name) => {
    try {
      return ownLookup(parent, name);
    } catch (e) {
      const path = FS.getPath(parent).replace(/\/$/, '') + '/' + name;
      const found = host.look(path);
      if (!found) throw e;
      return nodeFor(FS, MEMFS, parent, name, path, found, brought);
    }
  };
}

function nodeFor(FS, MEMFS, parent, name, path, found, brought) {
  if (found.kind === 'dir') return MEMFS.createNode(parent, name, kDir | 0o777, 0);
  if (found.kind === 'link') {
    const node = MEMFS.createNode(parent, name, kLink | 0o777, 0);
    node.link = found.target;
    return node;
  }
  const node = MEMFS.createNode(parent, name, kFile | 0o666, 0);
  node.contents = new Uint8Array(found.bytes);
  node.usedBytes = found.bytes.length;
  brought.set(path, found.bytes);
  return node;
}

function putFiles(FS, cwd, files, links) {
  for (const [name, bytes] of files) {
    const slash = name.lastIndexOf('/');
    if (slash > 0) mkdirs(FS, cwd + '/' + name.slice(0, slash));
    FS.writeFile(cwd + '/' + name, bytes);
  }
  for (const [name, target] of links) FS.symlink(target, cwd + '/' + name);
}

function connectStreams(FS, io) {
  FS.getStream(0).stream_ops.read = (stream, buffer, offset, length) => {
    const bytes = io.read(length);
    buffer.set(bytes, offset);
    return bytes.length;
  };
  for (const fd of [1, 2]) {
    const stream = FS.getStream(fd);
    // Standard output is line-buffered as on a terminal, so that output and
    // reports reach the page in the order the program made them.
    stream.tty = true;
    stream.stream_ops.write = (s, buffer, offset, length) => {
      try {
        io.write(fd, new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice());
      } catch (e) {
        if (e instanceof WriteFailed) throw new FS.ErrnoError(kErrno[e.message] ?? kErrno.EIO);
        throw e;
      }
      return length;
    };
  }
}

// A fresh instance of an engine module (createTami: its factory; wasm: a
// compiled WebAssembly.Module or the bytes of its .wasm file), with the
// runtime's options besides these. An instantiation that fails (no memory
// left for one more instance) rejects, where the runtime alone would leave
// its caller waiting for ever; an exit ends the call that made it.
export function instantiate(createTami, wasm, options) {
  let failed = null;
  const failure = new Promise((_, reject) => { failed = reject; });
  const made = createTami({
    thisProgram: 'tami',
    ...options,
    instantiateWasm(imports, receive) {
      const ready = wasm instanceof WebAssembly.Module
        ? WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm))
        : WebAssembly.instantiate(wasm, imports).then((r) => receive(r.instance, r.module));
      ready.catch(failed);
      return {};
    },
    quit: (status, toThrow) => { throw toThrow; },
  });
  return Promise.race([made, failure]);
}

// A call of one of the module's exports (by its name in mod.asm) on a stack
// of its own, resolving to what it returns or rejecting with what it threw.
// Chromium gives a worker half the stack of the page (500 KB): too little,
// once the engine has optimised the compiler, for the deepest nesting it
// accepts (1000 levels, as natively). A promising call runs on a stack of the
// page's size, wherever it is made; an engine without WebAssembly.promising
// runs the export on the caller's stack.
export function onOwnStack(mod, name) {
  const fn = mod.asm[name];
  return typeof WebAssembly.promising === 'function' ? WebAssembly.promising(fn) : async (...args) => fn(...args);
}

// The runtime's callMain with main on a stack of its own: callMain lays out
// argv and calls main, which only starts the call and leaves callMain as an
// exit does ('unwind'). A program that returns from main is then ended as
// callMain ends it, by exit; an exit ends the call with the runtime's
// ExitStatus. Resolves to the exit status; rejects with anything else the run
// threw.
async function callMain(mod, args) {
  const main = onOwnStack(mod, 'main');
  let run = null;
  mod._main = (argc, argv) => {
    run = main(argc, argv);
    throw 'unwind';
  };
  mod.callMain(args);
  try {
    const status = await run;
    mod._exit(status);
    return status;
  } catch (e) {
    if (e?.name === 'ExitStatus') return e.status;
    throw e;
  }
}

// wasm: a compiled WebAssembly.Module or the bytes of tami.wasm.
// files: Map of relative name to Uint8Array; links (optional): Map of
// relative name to the target of a symbolic link; host (optional): see
// bringInOnLookup, for a launcher that has a file system of its own.
// io.read(max): the next bytes of standard input (a Uint8Array, empty at the
// end of input); io.write(fd, bytes): fd 1 or 2. Either may throw a RunLimit
// to end the run at once; io.write may throw WriteFailed.
// Returns { status, files: Map of the files written, removed: names of the
// host's files the run deleted, present: the names of `peek` that exist
// after the run, abort: text or null }; the names are relative to cwd, or
// absolute paths with a host.
// onModule (optional): called with the module just before the program starts.
export async function runTami(createTami, wasm, { args, files = new Map(), links = new Map(), cwd = '/work', host = null, peek = [], io, onModule = null }) {
  let abort = null;
  const mod = await instantiate(createTami, wasm, {
    // Placeholders, so that the standard streams become devices whose
    // operations are replaced below by whole-buffer ones.
    stdin: () => null,
    stdout: () => {},
    stderr: () => {},
    print: () => {},
    printErr: (text) => { abort = abort ? abort + '\n' + text : text; },
  });
  const { FS } = mod;
  const brought = new Map();
  if (host) bringInOnLookup(FS, host, brought);
  mkdirs(FS, cwd);
  FS.chdir(cwd);
  putFiles(FS, cwd, files, links);
  connectStreams(FS, io);
  if (onModule) onModule(mod);

  let status = 0;
  let limit = null;
  try {
    status = await callMain(mod, args);
  } catch (e) {
    if (e instanceof RunLimit) limit = e;
    else abort = String(e && e.message ? e.message : e);
  }
  const written = new Map();
  const before = host ? brought : files;
  const after = walk(FS, host ? '/' : cwd, host ? null : '', new Map());
  for (const [name, bytes] of after) {
    if (!sameBytes(before.get(name), bytes)) written.set(name, bytes);
  }
  // Files the run removed (a listing it could not finish, for one).
  const removed = [...brought.keys()].filter((name) => !after.has(name));
  const present = peek.filter((name) => FS.analyzePath(name).exists);
  if (limit) throw Object.assign(limit, { files: written, removed });
  return { status, files: written, removed, present, abort };
}
