// The run's state machine under node, with a stand-in worker and view: each
// transition by its message, in the order a page sees them.
import test from 'node:test';
import assert from 'node:assert/strict';
import { Run } from '../run.mjs';

const bytes = (text) => new TextEncoder().encode(text);

function fixture({ mode = 'run', interactive = false, timeLimit = 10 } = {}) {
  const posts = [];
  const shown = { status: [], reports: [], output: '', echo: '', notes: [], asked: 0, finished: 0, listing: null, dropped: 0 };
  const console = {
    ends: [], reportCodes: new Set(),
    report: (line) => shown.reports.push(line), output: (t) => { shown.output += t; }, echo: (t) => { shown.echo += t; },
    note: (t) => shown.notes.push(t), flush: () => {},
  };
  const view = {
    console, status: (t) => shown.status.push(t), compiled: () => {}, askLine: () => { shown.asked++; }, hideLine: () => {},
    listing: (t) => { shown.listing = t; }, written: () => {}, finished: () => { shown.finished++; },
  };
  const job = { module: null, mode, files: [], main: 'm.tam', stdin: 'up front\n', timeLimit, outputLimit: 1000, interactive };
  const run = new Run(job, { postMessage: (m) => posts.push(m) }, view, () => { shown.dropped++; });
  return { run, posts, shown };
}

const compiledFine = { type: 'done', stderr: '', files: [], present: ['/tmp/compiled.kel'], ms: 1 };

test('run: compiling, running, finished; the run job follows a good compile', () => {
  const { run, posts, shown } = fixture();
  run.start();
  assert.equal(run.state, 'compiling');
  assert.deepEqual(posts[0].args, ['-k', '/tmp/compiled.kel', 'm.tam']);
  run.message(compiledFine);
  assert.equal(run.state, 'running');
  assert.deepEqual(posts[1].args, ['m.tam']);
  run.message({ type: 'output', fd: 0, bytes: bytes('up front\n') });
  run.message({ type: 'output', fd: 1, bytes: bytes('hi\n') });
  run.message({ type: 'output', fd: 2, bytes: bytes('** Error (m.tam:2) R03: Divide by zero attempted\n** Fatal Error: Terminating program...\n') });
  run.message({ type: 'done', files: [], readPastEnd: true, ms: 12.4 });
  assert.equal(run.state, 'finished');
  assert.deepEqual([shown.output, shown.echo, shown.reports.length], ['hi\n', 'up front\n', 2]);
  assert.deepEqual(shown.notes, ['The program read past the end of its input: it got an empty text or 0 there.']);
  assert.equal(shown.status.at(-1), 'The run ended on an error after 12 ms: see the report.');
  // Messages after the end change nothing.
  run.message({ type: 'output', fd: 1, bytes: bytes('late') });
  assert.equal(shown.output, 'hi\n');
  assert.equal(shown.finished, 1);
});

test('run: a failed compile finishes without running and counts the reports', () => {
  const { run, posts, shown } = fixture({ mode: 'fast' });
  run.start();
  assert.deepEqual(posts[0].args, ['-f', '-k', '/tmp/compiled.kel', 'm.tam']);
  run.message({ type: 'done', stderr: '** Error F11: Type is incompatible\n** Error F09: Invalid expression\n', files: [], present: [], ms: 3 });
  assert.equal(run.state, 'finished');
  assert.equal(posts.length, 1, 'nothing ran');
  assert.equal(shown.reports.length, 2);
  assert.equal(shown.status.at(-1), '2 reports: the program did not run.');
});

test('run: the compiled code is the whole job when it is asked for', () => {
  const { run, posts, shown } = fixture({ mode: 'kelto' });
  run.start();
  assert.deepEqual(posts[0].args, ['-k', 'm.kel', 'm.tam']);
  run.message({ type: 'done', stderr: '', files: [['m.kel', bytes('listing\n')]], present: [], ms: 2 });
  assert.deepEqual([run.state, shown.listing, posts.length], ['finished', 'listing\n', 1]);
  assert.equal(shown.status.at(-1), 'The compiled code is below; the program did not run.');
});

test('run: waiting for a line and back, the time paused meanwhile; Stop ends it', async () => {
  const { run, shown } = fixture({ interactive: true, timeLimit: 0.05 });
  run.start();
  run.message(compiledFine);
  run.message({ type: 'input' });
  assert.equal(run.state, 'waiting');
  assert.equal(shown.asked, 1);
  await new Promise((r) => setTimeout(r, 120));  // longer than the time limit: waiting does not count
  assert.equal(run.state, 'waiting');
  run.typed('Ann');
  assert.equal(run.state, 'running');
  assert.equal(shown.echo, 'Ann\n');
  run.stop();
  assert.deepEqual([run.state, shown.dropped, shown.status.at(-1)], ['stopped', 1, 'Stopped.']);
  run.stop();
  assert.equal(shown.finished, 1, 'stopped once');
});

test('run: the time limit stops a run that computes too long', async () => {
  const { run, shown } = fixture({ timeLimit: 0.05 });
  run.start();
  run.message(compiledFine);
  await new Promise((r) => setTimeout(r, 120));
  assert.equal(run.state, 'stopped');
  assert.equal(shown.status.at(-1), 'Stopped: the run reached the time limit of 0.05 s.');
});

test('run: a job the worker could not finish ends the run at once, in compiling or in running', () => {
  for (const during of ['compiling', 'running']) {
    const { run, shown } = fixture();
    run.start();
    if (during === 'running') {
      run.message(compiledFine);
      run.message({ type: 'output', fd: 1, bytes: bytes('so far\n') });
    }
    run.message({ type: 'failed', detail: 'RangeError: out of memory' });
    assert.equal(run.state, 'finished', during);
    assert.equal(shown.status.at(-1), 'The page failed while it ran the program: RangeError: out of memory');
    assert.equal(shown.output, during === 'running' ? 'so far\n' : '');
    run.message({ type: 'failed', detail: 'again' });
    assert.equal(shown.finished, 1, 'finished once');
  }
});
