// Reads a TAP stream with tap-parser (the TAP 14 reference parser) and prints
// what it found as JSON: the version, the plan, and every test point with the
// test points of its subtest and its YAML diagnostics, so that the grader's
// test can hold them against verdicts.json.
import { readFileSync } from 'node:fs';
import { Parser } from 'tap-parser';

const text = readFileSync(process.argv[2], 'utf8');
const result = Parser.parse(text);
const failures = [];
function points(events) {
  const found = [];
  let child = null;
  for (const [kind, value] of events) {
    if (kind === 'child') child = points(value);
    if (kind === 'parseError' || kind === 'bailout') failures.push(String(value?.message ?? value));
    if (kind === 'assert') {
      found.push({ ok: value.ok, id: value.id, name: value.name, diag: value.diag ?? null, children: child });
      child = null;
    }
  }
  return found;
}
const tests = points(result);
const version = result.find(([kind]) => kind === 'version')?.[1] ?? null;
const plan = result.find(([kind]) => kind === 'plan')?.[1] ?? null;
const complete = result.find(([kind]) => kind === 'complete')?.[1] ?? {};
for (const f of complete.failures ?? []) if (f.tapError) failures.push(f.tapError);
process.stdout.write(JSON.stringify({ version, plan, ok: complete.ok, failures, tests }));
