// Checking an exercise in the page. The verdicts and the lines that tell them
// are the kit's console checker's own, from the module's C entry
// (src/check/judge_entry.h), so the page shows what tami-check prints: the
// first difference with its context, `-` the expected lines and `+` the
// program's, blanks, missing line ends and control bytes made visible, long
// texts cut, and the case's input. What is left here is what only the
// browser does: the runs in a worker, the time limit, and turning the
// worker's answers into the entry's named values. The cases come from the
// kit's folders, built into the site; the reference solutions never are.
import { instantiate, cString, cTable, takeJson } from './tami-diagnose.mjs';

const encoder = new TextEncoder();
const bytesOf = (v) => (v instanceof Uint8Array ? v : encoder.encode(v));

// The verdict entry of the module, on an instance of its own, or null where
// the module has none. Its limits are the ones the console checker enforces.
export async function verdictEntry(createTami, wasm) {
  const mod = await instantiate(createTami, wasm);
  if (typeof mod._tami_check_json !== 'function') return null;
  return {
    timeLimitSeconds: mod._tami_check_time_limit(),
    // One byte past the limit, so that a run that prints more is cut as natively.
    outputLimit: mod._tami_check_output_limit() + 1,
    // named: [[key, text or bytes]] in order; returns { lines, passed, total, compiled }.
    // The instance serves every check of the page, so what a call takes is given back.
    judge(named) {
      const keys = named.map(([key]) => cString(mod, encoder.encode(key)));
      const values = named.map(([, v]) => bytesOf(v));
      const pointers = values.map((v) => cString(mod, v));
      const tables = [cTable(mod, keys), cTable(mod, pointers), cTable(mod, values.map((v) => v.length))];
      try {
        return takeJson(mod, mod._tami_check_json(named.length, ...tables), mod._tami_check_free);
      } finally {
        for (const at of [...keys, ...pointers, ...tables]) mod._free(at);
      }
    },
  };
}

// How a job of the worker ended, as the verdict names it. A job stopped at
// its time limit ends with its worker, and what it printed with them. A job
// the page could not run (the worker's job threw) ended abnormally, in the
// page's own words: never a run that printed nothing.
export function runValues(data) {
  const end = data.timedOut ? 'timedOut' : data.failed ? 'aborted' : data.limit === 'output' ? 'outputCut' : data.abort ? 'aborted' : 'ended';
  const endText = data.failed ? `the page could not run it: ${data.failed}` : data.abort || '';
  return [['end', end], ['status', String(data.status ?? 0)], ['end_text', endText],
    ['out', data.stdout || ''], ['err', data.stderr || ''], ...(data.timedOut ? [['out_lost', '']] : [])];
}

// A case of the site's index and what its run left. A file the case gave
// and the run left alone is in the run's folder as it was given.
export function caseValues(exercise, kase, data) {
  const named = [['case', kase.name], ['stdin', kase.stdin], ['stdin_name', `exercises/${exercise}/cases/${kase.name}/stdin`],
    ['expected_stdout', kase.expected_stdout]];
  const written = new Map(data.files || []);
  for (const name of Object.keys(kase.expected_files || {}).sort()) {
    named.push(['file', name], ['expected', kase.expected_files[name]]);
    const left = written.get(name) ?? kase.files?.[name];
    if (left !== undefined) named.push(['written', left]);
  }
  return [...named, ...runValues(data)];
}

// Runs the program (files: [[name, bytes]], main first) through every case of
// the exercise with run(job, ms), the jobs' worker: the compile first, and the
// cases only when it compiled. progress(done, total) before each case.
export async function checkCases(entry, run, exercise, files, progress = () => {}) {
  const ms = entry.timeLimitSeconds * 1000;
  const limits = [['time_limit', String(entry.timeLimitSeconds)]];
  const cases = exercise.cases.map((kase) => ['case', kase.name]);
  const compile = await run({ files, args: ['-k', '/tmp/check.kel', files[0][0]] }, ms);
  const compiled = entry.judge([...limits, ['compile', ''], ...runValues(compile), ...cases]);
  if (!compiled.compiled) return compiled;
  const named = [...limits];
  for (const [done, kase] of exercise.cases.entries()) {
    progress(done, exercise.cases.length);
    const given = Object.entries(kase.files).map(([name, text]) => [name, encoder.encode(text)]);
    const data = await run({ files: [...files, ...given], args: [files[0][0]], stdin: encoder.encode(kase.stdin), outputLimit: entry.outputLimit }, ms);
    named.push(...caseValues(exercise.id, kase, data));
  }
  return entry.judge(named);
}

// The part of a verdict's line a page colours: the case's headline, the
// expected and the printed side of a difference, the lines around it, the
// texts shown whole (an input, what was printed before a stop).
export function verdictLineKind(line) {
  if (line.startsWith('FAIL ')) return 'fail';
  if (line.startsWith('pass ')) return 'pass';
  if (!line.startsWith('    ')) return 'summary';
  return { '-': 'expected', '+': 'printed', ' ': 'context', '|': 'shown' }[line[4]] ?? 'detail';
}
