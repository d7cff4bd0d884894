// The VS Code files of editors/vscode that no grammar test reaches: the
// language configuration pairs only what Tamrel has, and the task of
// tasks.json, run as VS Code runs it on the programs of reports/ with the
// tami under test, turns exactly the located reports into problems.
// Usage: node vscode_test.js SOURCE_DIR TAMI
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const [sourceDir, tamiArg] = process.argv.slice(2);
const tami = path.resolve(tamiArg);
const vscodeDir = path.join(sourceDir, 'editors/vscode');
let failures = 0;
function fail(message) { failures++; console.log('FAIL ' + message); }
function expectSame(what, got, expected) {
  if (JSON.stringify(got) !== JSON.stringify(expected))
    fail(`${what}:\n  expected ${JSON.stringify(expected)}\n  got      ${JSON.stringify(got)}`);
}

// --- The language configuration: parentheses, quotes and the comment braces.
const config = JSON.parse(fs.readFileSync(path.join(vscodeDir, 'language-configuration.json'), 'utf8'));
const pairs = [...config.brackets, ...config.autoClosingPairs.map((p) => [p.open, p.close]),
  ...config.surroundingPairs];
for (const pair of pairs) {
  if (!pair.every((c) => ['(', ')', '"', '{', '}'].includes(c)))
    fail(`language-configuration.json pairs ${JSON.stringify(pair)}, which Tamrel does not have`);
}
expectSame('the brackets', config.brackets, [['(', ')']]);

// --- The task, on a copy of reports/ with the tami under test as `tami`.
const tasks = JSON.parse(fs.readFileSync(path.join(vscodeDir, 'tasks.json'), 'utf8'));
const task = tasks.tasks.find((t) => t.group && t.group.isDefault);
if (!task) {
  fail('tasks.json has no default build task');
  process.exit(1);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tami-vscode-task-'));
fs.cpSync(path.join(__dirname, 'reports'), work, { recursive: true });
const matcher = task.problemMatcher;
const pattern = matcher.pattern;
const regexp = new RegExp(pattern.regexp);

// VS Code's variables for the open file.
function substitute(text, file) {
  return text.replace('${fileBasename}', path.basename(file)).replace('${fileDirname}', path.dirname(file))
    .replace('${file}', file);
}

// The problems VS Code reads from the output: [file, line, code, message].
function problems(output, file) {
  const [kind, base] = matcher.fileLocation;
  if (kind !== 'autoDetect') fail(`fileLocation ${kind} is not autoDetect`);
  const found = [];
  for (const line of output.split('\n')) {
    const m = regexp.exec(line);
    if (!m) continue;
    let name = m[pattern.file];
    if (!path.isAbsolute(name)) name = path.join(substitute(base, file), name);
    if (!fs.existsSync(name)) fail(`a problem names ${name}, which does not exist`);
    found.push([path.relative(work, name), Number(m[pattern.line]), m[pattern.code], m[pattern.message]]);
  }
  return found;
}

// Runs the task on `file` as VS Code does (a process, no shell); the output
// is the terminal's, standard output and standard error together.
function runTask(file) {
  const args = task.args.map((a) => substitute(a, file));
  const run = spawnSync(task.command === 'tami' ? tami : task.command, args,
    { cwd: substitute(task.options.cwd, file), encoding: 'latin1', input: '' });
  if (run.error) throw new Error(`cannot run the task: ${run.error.message}`);
  return run.stdout + run.stderr;
}

if (task.command !== 'tami') fail(`the task runs ${task.command}, not tami`);
expectSame('problems of reports/prog.tam', problems(runTask(path.join(work, 'prog.tam')), path.join(work, 'prog.tam')), [
  ['lib/tools.tam', 2, 'F02', 'Undeclared identifier: missing'],
  ['lib/tools.tam', 2, 'F11', 'Type is incompatible'],
  ['prog.tam', 4, 'F11', 'Type is incompatible'],
  ['prog.tam', 5, 'F06', 'Missing end-of-line: "(a.tam:9) F01: looks like a report"'],
]);
expectSame('problems of a run', problems(runTask(path.join(work, 'divide.tam')), path.join(work, 'divide.tam')), [
  ['divide.tam', 4, 'R03', 'Divide by zero attempted'],
]);

// Reports without a position (opening a file, -f) are left in the terminal.
for (const args of [['nothere'], ['-f', 'prog']]) {
  const run = spawnSync(tami, args, { cwd: work, encoding: 'latin1' });
  if (!run.stderr.startsWith('** Error ')) fail(`tami ${args.join(' ')} reported nothing`);
  expectSame(`problems of tami ${args.join(' ')}`, problems(run.stderr, path.join(work, 'prog.tam')), []);
}

fs.rmSync(work, { recursive: true });
console.log(`VS Code language configuration and task checked; ${failures} failures`);
process.exit(failures ? 1 : 0);
