// Jobs that collect their output, off the page's thread: the compile-only
// pass behind the marks, an exercise's cases, the warm-up. Each caller has a
// worker of its own, so a job never waits behind a learner's run.

// A worker for jobs of the compiled module; run(job, ms) resolves to the
// worker's answer, to { failed: detail } as soon as the job threw, or to
// { timedOut: true } when it took longer than ms (a program that runs for
// ever); run.close() ends the worker once its caller is done with it.
export function jobWorker(module) {
  let worker = null;
  let next = 1;
  const waiting = new Map();
  const make = () => {
    worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
    worker.onmessage = ({ data }) => {
      const done = waiting.get(data.id);
      waiting.delete(data.id);
      if (done) done(data.type === 'failed' ? { failed: data.detail } : data);
    };
  };
  const run = (job, ms) => new Promise((resolve) => {
    if (!worker) make();
    const id = next++;
    const timer = setTimeout(() => {
      worker.terminate();
      worker = null;
      for (const done of waiting.values()) done({ timedOut: true });
      waiting.clear();
    }, ms);
    waiting.set(id, (data) => { clearTimeout(timer); resolve(data); });
    worker.postMessage({ module, stdin: new Uint8Array(0), outputLimit: 1 << 24, collect: true, id, ...job });
  });
  run.close = () => {
    if (worker) worker.terminate();
    worker = null;
  };
  return run;
}
