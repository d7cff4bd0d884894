// Runs one program at a time for the page, off the page's thread, so that a
// long run keeps the page responsive and Stop can end it (the page terminates
// the worker). Output goes to the page as it is written; input comes either all up
// front or, when the page is cross-origin isolated, line by line: the worker
// asks, then sleeps on a shared buffer until the page has put a line there.
import createTami from './tami.mjs';
import { runTami, RunLimit } from './tami-run.mjs';
import { awaitInput } from './input-buffer.mjs';
import { ringWrite } from './output-ring.mjs';

// Every write goes to the page at once, through the shared ring where there
// is one, else in a message: the worker has no timer while the program runs,
// so anything held back could stay unseen during a long computation.
function sendOutput(ring, fd, bytes) {
  if (ring) ringWrite(ring, fd, bytes);
  else self.postMessage({ type: 'output', fd, bytes }, [bytes.buffer]);
}

function makeIo({ stdin, shared, ring, outputLimit }) {
  let pending = stdin;
  let ended = false;
  let written = 0;
  return {
    read(max) {
      if (!pending.length && shared && !ended) {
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
        if (room > 0) sendOutput(ring, fd, bytes.slice(0, room));
        throw new RunLimit('output');
      }
      sendOutput(ring, fd, bytes);
    },
  };
}

self.onmessage = async ({ data: job }) => {
  const started = performance.now();
  let result;
  try {
    const io = makeIo(job);
    result = await runTami(createTami, job.module, { args: job.args, files: new Map(job.files), io });
  } catch (e) {
    if (!(e instanceof RunLimit)) throw e;
    result = { status: 0, files: e.files, limit: 'output' };
  }
  self.postMessage({
    type: 'done',
    status: result.status,
    files: [...result.files],
    abort: result.abort || null,
    limit: result.limit || null,
    ms: performance.now() - started,
  });
};
