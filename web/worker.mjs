// Runs one program at a time for the page, off the page's thread, so that a
// long run keeps the page responsive and Stop can end it (the page terminates
// the worker). Output goes to the page as it is written, and so does each
// line of the prepared input as the program reads it (the page shows it in
// place, as a console shows what was typed). Input comes either all up front
// or, when the page is cross-origin isolated, line by line: the worker asks,
// then sleeps on a shared buffer until the page has put a line there.
//
// A job that collects (the compile-only pass, an exercise's case) gets its
// output back whole at the end instead; a job of kind 'diagnose' gets the
// diagnostics of its files and runs nothing. A job ends with a message
// { type: 'done', id, ... }, or { type: 'failed', id, detail } when it threw.
import createTami from './tami.mjs';
import { runTami, RunLimit } from './tami-run.mjs';
import { diagnoseFiles } from './tami-diagnose.mjs';
import { awaitInput } from './input-buffer.mjs';
import { ringWrite } from './output-ring.mjs';
import { traceRecorder } from './step-record.mjs';

const kEcho = 0;
const kNewline = 10;

// Every write goes to the page at once, through the shared ring where there
// is one, else in a message: the worker has no timer while the program runs,
// so anything held back could stay unseen during a long computation.
function streamTo(ring) {
  return (fd, bytes) => {
    if (ring) ringWrite(ring, fd, bytes);
    else self.postMessage({ type: 'output', fd, bytes }, [bytes.buffer]);
  };
}

function collectInto(collected) {
  return (fd, bytes) => { if (fd) collected[fd].push(bytes); };
}

// The prepared input is handed over one line per read, so that the echo of
// each line comes out where the program read it.
function nextLine(pending, max) {
  const nl = pending.indexOf(kNewline);
  return pending.subarray(0, Math.min(max, nl < 0 ? pending.length : nl + 1));
}

function makeIo({ stdin, shared, outputLimit }, send, ends) {
  let pending = stdin;
  let ended = false;
  let written = 0;
  let lineOpen = false;  // the last bytes read did not end a line
  let typed = false;     // pending holds what the learner typed (the page showed it)
  return {
    read(max) {
      // The C library reads into the caller's room and its own buffer at
      // once; the caller's room may be empty.
      if (max === 0) return pending.subarray(0, 0);
      if (!pending.length && shared && !ended) {
        self.postMessage({ type: 'input' });
        const bytes = awaitInput(shared);
        if (bytes) pending = bytes;
        else ended = true;
        typed = true;
      }
      const bytes = typed ? pending.subarray(0, max) : nextLine(pending, max);
      pending = pending.subarray(bytes.length);
      // Reading nothing right after a whole line means the program asked for
      // more than there was; after a piece of a line it only ends that line.
      if (!bytes.length && !lineOpen) ends.count++;
      if (bytes.length && !typed) send(kEcho, bytes.slice());
      lineOpen = bytes.length > 0 && bytes[bytes.length - 1] !== kNewline;
      return bytes;
    },
    write(fd, bytes) {
      const room = outputLimit - written;
      written += bytes.length;
      if (bytes.length > room) {
        if (room > 0) send(fd, bytes.slice(0, room));
        throw new RunLimit('output');
      }
      send(fd, bytes);
    },
  };
}

function decode(parts) {
  const decoder = new TextDecoder();
  return parts.map((p) => decoder.decode(p, { stream: true })).join('') + decoder.decode();
}

async function runJob(job) {
  const started = performance.now();
  const collected = { 1: [], 2: [] };
  const ends = { count: 0 };
  const send = job.collect ? collectInto(collected) : streamTo(job.ring);
  let result;
  // A step-through run goes through the engine that records its steps.
  const tracer = job.trace ? traceRecorder(makeIo(job, send, ends)) : null;
  try {
    const io = tracer ? tracer.io : makeIo(job, send, ends);
    const create = tracer ? (await import('./tami-trace.mjs')).default : createTami;
    result = await runTami(create, job.module, { args: job.args, files: new Map(job.files), peek: job.peek, io, onModule: tracer?.onModule });
  } catch (e) {
    if (!(e instanceof RunLimit)) throw e;
    result = { status: 0, files: e.files, limit: 'output' };
  }
  const trace = tracer ? tracer.finish(!result.limit) : null;
  self.postMessage({
    type: 'done',
    id: job.id,
    status: result.status,
    files: [...result.files],
    abort: result.abort || null,
    limit: result.limit || null,
    readPastEnd: ends.count > 0,
    present: result.present || [],
    stdout: job.collect ? decode(collected[1]) : null,
    stderr: job.collect ? decode(collected[2]) : null,
    ms: performance.now() - started,
    trace,
  });
}

// One job at a time: a run's instantiation awaits, and the next job's
// message must not start in between. Every job is answered: one that throws
// or rejects posts its failure, so that its caller is told at once, and the
// queue goes on with the next job.
let queue = Promise.resolve();
self.onmessage = ({ data: job }) => {
  queue = queue.then(() => (job.kind === 'diagnose' ? diagnoseJob(job) : runJob(job)))
    .catch((e) => self.postMessage({ type: 'failed', id: job.id, detail: String(e && e.message ? e.message : e) }));
};

async function diagnoseJob(job) {
  const diagnostics = await diagnoseFiles(createTami, job.module, job.files);
  self.postMessage({ type: 'done', id: job.id, diagnostics });
}
