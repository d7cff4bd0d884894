// One run of tami in a fresh instance of the WebAssembly module: the page's
// worker and the node launcher of the golden pass both run programs through
// this, so the tests exercise what learners use. An instance runs exactly one
// program (its exit ends the runtime); instantiating a compiled module again
// costs a few milliseconds.
//
// The program's files live in the instance's in-memory file system under
// `cwd`; after the run every file that is new or changed is handed back.

export class RunLimit extends Error {}

const kTypeBits = 0o170000;
const kDir = 0o040000;
const kFile = 0o100000;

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
    const path = dir + '/' + name;
    const rel = prefix ? prefix + '/' + name : name;
    const type = FS.lstat(path).mode & kTypeBits;
    if (type === kDir) walk(FS, path, rel, out);
    else if (type === kFile) out.set(rel, FS.readFile(path));
  }
  return out;
}

function sameBytes(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// wasm: a compiled WebAssembly.Module or the bytes of tami.wasm.
// files: Map of relative name to Uint8Array; links (optional): Map of
// relative name to the target of a symbolic link.
// io.read(max): the next bytes of standard input (a Uint8Array, empty at the
// end of input); io.write(fd, bytes): fd 1 or 2. Either may throw a RunLimit
// to end the run at once.
// Returns { status, files: Map of the files written, abort: text or null }.
export async function runTami(createTami, wasm, { args, files, links = new Map(), cwd = '/work', io }) {
  let abort = null;
  const mod = await createTami({
    thisProgram: 'tami',
    instantiateWasm(imports, receive) {
      const made = wasm instanceof WebAssembly.Module
        ? WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance, wasm))
        : WebAssembly.instantiate(wasm, imports).then((r) => receive(r.instance, r.module));
      made.catch((e) => { abort = String(e); });
      return {};
    },
    // Placeholders, so that the standard streams become devices whose
    // operations are replaced below by whole-buffer ones.
    stdin: () => null,
    stdout: () => {},
    stderr: () => {},
    print: () => {},
    printErr: (text) => { abort = abort ? abort + '\n' + text : text; },
    quit: (status, toThrow) => { throw toThrow; },
  });
  const { FS } = mod;
  mkdirs(FS, cwd);
  FS.chdir(cwd);
  for (const [name, bytes] of files) {
    const slash = name.lastIndexOf('/');
    if (slash > 0) mkdirs(FS, cwd + '/' + name.slice(0, slash));
    FS.writeFile(cwd + '/' + name, bytes);
  }
  for (const [name, target] of links) FS.symlink(target, cwd + '/' + name);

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
      io.write(fd, new Uint8Array(buffer.buffer, buffer.byteOffset + offset, length).slice());
      return length;
    };
  }

  let status = 0;
  let limit = null;
  try {
    status = mod.callMain(args);
  } catch (e) {
    if (e instanceof RunLimit) limit = e;
    else abort = String(e && e.message ? e.message : e);
  }
  const written = new Map();
  for (const [name, bytes] of walk(FS, cwd, '', new Map())) {
    if (!sameBytes(files.get(name), bytes)) written.set(name, bytes);
  }
  if (limit) throw Object.assign(limit, { files: written });
  return { status, files: written, abort };
}
