// The worker's side of a step-through run: the run goes through the build of
// the engine that records its steps (tami-trace.mjs), and everything the
// program prints, reads and writes to a file is tagged here with the number
// of steps recorded when it happened, so that the view shows it at the step
// that did it. The engine flushes the program's output and files at the step
// after any line that prints, reads or touches a file.
export const kTracePath = '/tmp/tami.trace';

// Every write into a file of the program's folder, and every change of such
// a file's size (an open that empties it): record(name, position, bytes),
// with bytes null for a new size. The recording itself, written outside the
// folder, is left out.
function watchFiles(FS, cwd, record) {
  const { MEMFS } = FS.filesystems;
  const inFolder = (node, then) => {
    const path = FS.getPath(node);
    if (path.startsWith(cwd + '/')) then(path.slice(cwd.length + 1));
  };
  const stream = MEMFS.ops_table.file.stream;
  const ownWrite = stream.write;
  stream.write = (s, buffer, offset, length, position, canOwn) => {
    const n = ownWrite(s, buffer, offset, length, position, canOwn);
    inFolder(s.node, (name) => record(name, position, buffer.slice(offset, offset + n)));
    return n;
  };
  const node = MEMFS.ops_table.file.node;
  const ownSetattr = node.setattr;
  node.setattr = (n, attr) => {
    ownSetattr(n, attr);
    if (attr.size !== undefined && attr.size !== null) inFolder(n, (name) => record(name, attr.size, null));
  };
}

// io: the run's own streams (see runTami). Returns the io to run with, the
// onModule callback for runTami, and finish(ended), which gives
// { data, events: [[step, fd, bytes]] (fd 0: read), files: [[step, name,
// position, bytes or null]] }, or null when the program never ran.
export function traceRecorder(io, cwd = '/work') {
  let mod = null;
  const events = [];
  const files = [];
  const step = () => (mod ? mod._tami_trace_steps() : 0);
  return {
    io: {
      read(max) {
        const bytes = io.read(max);
        if (bytes.length) events.push([step(), 0, bytes.slice()]);
        return bytes;
      },
      write(fd, bytes) {
        if (bytes.length) events.push([step(), fd, bytes.slice()]);
        io.write(fd, bytes);
      },
    },
    onModule(m) {
      mod = m;
      watchFiles(m.FS, cwd, (name, position, bytes) => files.push([step(), name, position, bytes]));
    },
    // ended: the program came to its own end (else the page ended it, and the
    // recording is closed here).
    finish(ended) {
      if (!mod) return null;
      try {
        if (!ended) mod._tami_trace_end();
        return { data: mod.FS.readFile(kTracePath), events, files };
      } catch {
        return null;  // a compile-only pass records nothing
      }
    },
  };
}
