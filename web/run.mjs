// One press of a run button, as a small state machine:
//
//   compiling --compiled--> running <--answered-- waiting
//       |                     |  \--asked---------->^
//       |                     \--ended--> finished
//       \--compiled (failed, or the listing asked for)--> finished
//   compiling | running | waiting --stop--> stopped
//
// Compiling is a compile-only pass of tami (the reports a run would print,
// and whether it would run at all); running is the run itself in the
// worker. Each transition is one method; the page's view is told what to
// show through the callbacks it passes in.
import { makeInputBuffer, giveInput, endInput, kInputCapacity } from './input-buffer.mjs';
import { makeOutputRing, ringDrain } from './output-ring.mjs';
import { reportsOf } from './diagnostics.mjs';

const encoder = new TextEncoder();
const kCompiled = '/tmp/compiled.kel';
const kDrainMs = 30;

const kStates = new Set(['compiling', 'running', 'waiting', 'finished', 'stopped']);
const kFatalEnd = '** Fatal Error';

const plural = (n, one) => `${n} ${one}${n === 1 ? '' : 's'}`;

export class Run {
  // job: { module, mode ('run', 'fast', 'kelto'), files: [[name, bytes]],
  //   main, stdin, timeLimit (s), outputLimit (KB), interactive }
  // worker: the worker, whose messages the page passes to message();
  // view: { console, status(text), compiled(), askLine(),
  //   hideLine(), listing(text), written(files, kelto), finished(run) };
  // drop(): ends the worker.
  constructor(job, worker, view, drop) {
    Object.assign(this, { job, worker, view, drop });
    this.state = null;
    this.kelto = job.main.replace(/\.tam$/, '') + '.kel';
    this.shared = job.interactive ? makeInputBuffer() : null;
    this.ring = job.interactive ? makeOutputRing() : null;
    this.pieces = [];
    this.outDecoder = new TextDecoder();
    this.echoDecoder = new TextDecoder();
    this.errDecoder = new TextDecoder();
    this.report = '';
    this.left = job.timeLimit * 1000;
    this.timer = 0;
    this.drainTimer = 0;
    this.since = 0;
    this.outcome = null;
    this.fatal = false;   // a report said the run cannot go on
  }

  to(state) {
    if (!kStates.has(state)) throw new Error(`no run state ${state}`);
    this.state = state;
  }

  post(message) {
    this.worker.postMessage({ module: this.job.module, files: this.job.files, trace: this.job.mode === 'trace', ...message });
  }

  // -> compiling
  start() {
    this.to('compiling');
    this.view.status('Compiling…');
    const { mode, main } = this.job;
    const args = mode === 'kelto' ? ['-k', this.kelto, main]
      : [...(mode === 'fast' ? ['-f'] : []), '-k', kCompiled, main];
    this.post({ args, stdin: new Uint8Array(0), collect: true, peek: [kCompiled], outputLimit: 1 << 24 });
    this.resumeClock();
  }

  message(data) {
    if (data.type === 'failed') this.failed(data.detail);
    else if (this.state === 'compiling' && data.type === 'done') this.compiled(data);
    else if (this.state === 'running' || this.state === 'waiting') this.fromRun(data);
  }

  // compiling -> running, or -> finished when it did not compile or only the
  // listing was asked for.
  compiled(data) {
    const reports = reportsOf(data.stderr, this.view.console.reportCodes);
    this.view.compiled();
    const ran = this.job.mode === 'kelto' ? data.files.some(([name]) => name === this.kelto) : data.present.includes(kCompiled);
    if (this.job.mode === 'kelto' || !ran || data.abort) {
      this.showReports(data.stderr);
      this.finish({ kind: ran ? 'listing' : data.abort ? 'abort' : 'compile', reports, ...data });
      return;
    }
    this.to('running');
    this.view.status('Running…');
    this.post({
      args: this.job.mode === 'fast' ? ['-f', this.job.main] : [this.job.main],
      stdin: encoder.encode(this.job.stdin),
      shared: this.shared,
      ring: this.ring,
      outputLimit: Math.floor(this.job.outputLimit * 1024),
    });
    if (this.ring) this.drainTimer = setInterval(() => this.drain(), kDrainMs);
  }

  showReports(stderr) {
    for (const line of stderr.split(/(?<=\n)/)) if (line) this.view.console.report(line);
  }

  fromRun(data) {
    this.drain();  // what was written before this message comes first
    if (data.type === 'output') this.write(data.fd, data.bytes);
    else if (data.type === 'input') this.asked();
    else if (data.type === 'done') this.ended(data);
  }

  drain() {
    if (this.ring) ringDrain(this.ring, (fd, bytes) => this.write(fd, bytes));
  }

  write(fd, bytes) {
    const con = this.view.console;
    if (fd === 2) {
      this.report += this.errDecoder.decode(bytes, { stream: true });
      let nl;
      while ((nl = this.report.indexOf('\n')) >= 0) {
        if (this.report.startsWith(kFatalEnd)) this.fatal = true;
        con.report(this.report.slice(0, nl + 1));
        this.report = this.report.slice(nl + 1);
      }
      return;
    }
    // A report line still being written when output comes in shows as it
    // is, so that the order on the page is the order of the program.
    this.flushReport();
    const text = (fd === 0 ? this.echoDecoder : this.outDecoder).decode(bytes, { stream: true });
    if (fd === 0) con.echo(text);
    else con.output(text);
  }

  flushReport() {
    if (this.report) this.view.console.report(this.report);
    this.report = '';
  }

  // running -> waiting: the program asks for a line nobody has typed yet.
  asked() {
    this.pauseClock();
    this.to('waiting');
    if (this.pieces.length) {
      this.answered();
      return;
    }
    this.view.console.flush();
    this.view.askLine();
    this.view.status('The program waits for a line of input.');
  }

  // The learner typed a line (sent at once if the program waits for it).
  typed(text) {
    if (!this.shared || (this.state !== 'running' && this.state !== 'waiting')) return;
    // As on a terminal, the line typed stays visible in the output.
    this.view.console.echo(text + '\n');
    const bytes = encoder.encode(text + '\n');
    for (let at = 0; at < bytes.length; at += kInputCapacity) this.pieces.push(bytes.subarray(at, at + kInputCapacity));
    if (this.state === 'waiting') this.answered();
  }

  // waiting -> running
  answered() {
    this.to('running');
    giveInput(this.shared, this.pieces.shift());
    this.view.status('Running…');
    this.resumeClock();
  }

  // The learner ends the input: the program sees its end from now on.
  endOfInput() {
    if (!this.shared) return;
    this.view.hideLine();
    this.pieces = [];
    if (this.state !== 'waiting') return;
    this.to('running');
    endInput(this.shared);
    this.resumeClock();
  }

  // The time limit counts the time tami compiles and the program computes,
  // not the time it waits for the learner to type.
  resumeClock() {
    this.since = performance.now();
    this.timer = setTimeout(() => this.stop('time'), this.left);
  }

  pauseClock() {
    clearTimeout(this.timer);
    this.left -= performance.now() - this.since;
  }

  // running -> finished
  ended(data) {
    this.finish({ kind: data.limit ? 'output' : data.abort ? 'abort' : 'done', ...data });
  }

  // compiling | running | waiting -> finished, when the worker's job threw
  // (the page's fault, not the program's).
  failed(detail) {
    if (this.state === 'finished' || this.state === 'stopped') return;
    this.finish({ kind: 'broken', detail });
  }

  // compiling | running | waiting -> stopped, by the learner or a limit.
  stop(why = 'stop') {
    if (this.state === 'finished' || this.state === 'stopped') return;
    this.drop();
    this.finish({ kind: why }, 'stopped');
  }

  finish(outcome, state = 'finished') {
    clearTimeout(this.timer);
    clearInterval(this.drainTimer);
    this.drain();
    this.to(state);
    this.outcome = outcome;
    const con = this.view.console;
    const tail = this.outDecoder.decode();
    if (tail) con.output(tail);
    this.report += this.errDecoder.decode();
    this.flushReport();
    if (outcome.readPastEnd) con.note('The program read past the end of its input: it got an empty text or 0 there.');
    con.flush();
    this.view.hideLine();
    this.view.status(this.describe(outcome));
    if (outcome.kind === 'listing') {
      const listing = outcome.files.find(([name]) => name === this.kelto);
      this.view.listing(new TextDecoder().decode(listing[1]));
    }
    if (outcome.files) this.view.written(outcome.files, this.job.mode === 'kelto' ? this.kelto : null);
    this.view.finished(this);
  }

  describe(outcome) {
    const ms = () => `${Math.round(outcome.ms)} ms`;
    const ended = () => {
      const end = this.view.console.ends.find((e) => e.terminal);
      if (end) return `The run ended on an error (${end.what}) after ${ms()}.`;
      return this.fatal ? `The run ended on an error after ${ms()}: see the report.` : `Finished in ${ms()}.`;
    };
    const n = outcome.reports ? outcome.reports.length : 0;
    const messages = {
      done: ended,
      compile: () => `${plural(n, 'report')}: the program did not run.`,
      listing: () => (n ? `The compiled code is below (${plural(n, 'report')}).` : 'The compiled code is below; the program did not run.'),
      output: () => `Stopped: the output reached the limit of ${this.job.outputLimit} KB.`,
      time: () => `Stopped: the run reached the time limit of ${this.job.timeLimit} s.`,
      stop: () => 'Stopped.',
      abort: () => `The run ended abnormally: ${outcome.abort}`,
      failed: () => `The run could not start: ${outcome.detail}`,
      broken: () => `The page failed while it ran the program: ${outcome.detail}`,
    };
    return messages[outcome.kind]();
  }
}
