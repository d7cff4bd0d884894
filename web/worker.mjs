// Runs one program at a time for the page, off the page's thread, so that a
// long run keeps the page responsive and Stop can end it (the page terminates
// the worker). Output goes to the page in batches; input comes either all up
// front or, when the page is cross-origin isolated, line by line: the worker
// asks, then sleeps on a shared buffer until the page has put a line there.
import createTami from './tami.mjs';
import { runTami, RunLimit } from './tami-run.mjs';
import { awaitInput } from './input-buffer.mjs';

const kBatchBytes = 64 * 1024;
const kBatchMs = 50;

let batch = [];
let batchBytes = 0;
let lastPost = 0;

function postOutput() {
  if (batch.length) self.postMessage({ type: 'output', chunks: batch });
  batch = [];
  batchBytes = 0;
  lastPost = performance.now();
}

function addOutput(fd, bytes) {
  const last = batch[batch.length - 1];
  if (last && last.fd === fd) {
    const joined = new Uint8Array(last.bytes.length + bytes.length);
    joined.set(last.bytes);
    joined.set(bytes, last.bytes.length);
    last.bytes = joined;
  } else {
    batch.push({ fd, bytes });
  }
  batchBytes += bytes.length;
  if (batchBytes >= kBatchBytes || performance.now() - lastPost >= kBatchMs) postOutput();
}

function makeIo({ stdin, shared, outputLimit }) {
  let pending = stdin;
  let ended = false;
  let written = 0;
  return {
    read(max) {
      if (!pending.length && shared && !ended) {
        postOutput();
        self.postMessage({ type: 'input' });
        const bytes = awaitInput(shared);
        if (bytes) pending = bytes;
        else ended = true;
      }
      const bytes = pending.subarray(0, max);
      pending = pending.subarray(bytes.length);
      return bytes;
    },
    write(fd, bytes) {
      const room = outputLimit - written;
      written += bytes.length;
      if (bytes.length > room) {
        if (room > 0) addOutput(fd, bytes.subarray(0, room));
        throw new RunLimit('output');
      }
      addOutput(fd, bytes);
    },
  };
}

self.onmessage = async ({ data: job }) => {
  const started = performance.now();
  lastPost = started;
  let result;
  try {
    const io = makeIo(job);
    result = await runTami(createTami, job.module, { args: job.args, files: new Map(job.files), io });
  } catch (e) {
    if (!(e instanceof RunLimit)) throw e;
    result = { status: 0, files: e.files, limit: 'output' };
  }
  postOutput();
  self.postMessage({
    type: 'done',
    status: result.status,
    files: [...result.files],
    abort: result.abort || null,
    limit: result.limit || null,
    ms: performance.now() - started,
  });
};
