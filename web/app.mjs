// The playground page: the learner's programs and their files, the editor,
// runs in a worker, output and reports, examples, exercises and shared
// links. Everything the program or a link brings in (output, reports, file
// names, file contents) enters the page as text nodes, never as HTML.
import { compileGrammar } from './highlight.mjs';
import { encodeProgram, decodeProgram, fileNameProblem } from './share.mjs';
import { Editor } from './editor.mjs';
import { Console } from './console.mjs';
import { Programs, fileBytes, textOrNull } from './files.mjs';
import { zipFiles } from './zip.mjs';
import { Run } from './run.mjs';
import { StepView } from './step.mjs';
import { compileReportProvider, entryProvider } from './diagnostics.mjs';
import { jobWorker } from './jobs.mjs';
import { showWritten } from './written.mjs';
import { verdictEntry, checkCases, verdictLineKind } from './exercises.mjs';

const $ = (id) => document.getElementById(id);
const kMaxOutputKB = 100_000;
const kDiagnoseDelayMs = 400;
const kDiagnoseMs = 10_000;
const kNarrow = '(max-width: 860px)';
const isolated = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';
// A short run after load, so that the engine has compiled the interpreter's
// hot paths before the learner's first long run.
const kWarmUp = 'rout fib: int (n: int)\n  cond n < 2\n    return n\n  return fib(n - 1) + fib(n - 2)\n\n' +
  'rout main\n  def n: int <- fib(26)\n';

const state = {
  programs: new Programs(),
  conflicts: [],   // programs changed here and in another tab, waiting for the learner
  editor: null,
  console: null,
  wasm: null,
  reportCodes: new Set(),
  worker: null,
  run: null,
  examples: [],
  exercises: [],
  diagnose: null,
  edits: 0,        // changes to the files shown, counted for the marks
  undo: null,      // the undo of the last replacement of files
  verdict: null,   // the module's verdict entry, made at the first check
};

const program = () => state.programs.active();
const setStatus = (text) => { $('status').textContent = text; };

const filesOf = (p) => p.files.map((f) => [f.name, fileBytes(f)]);

// ---------- diagnostics while typing ----------

// A job the worker could not finish is an error of the page, never a mark.
const answered = (d) => {
  if (d.failed || d.timedOut) throw new Error(d.failed || 'the diagnostics took too long');
  return d;
};

function startDiagnostics() {
  const run = jobWorker(state.wasm);
  const compile = (files, main) => run({ files, args: ['-k', '/tmp/diagnose.kel', main] }, kDiagnoseMs)
    .then((d) => ({ stderr: answered(d).stderr || '' }));
  const entry = (files) => run({ kind: 'diagnose', files }, kDiagnoseMs).then((d) => answered(d).diagnostics || null);
  state.diagnosticsOf = entry;
  const provider = entryProvider(entry, compileReportProvider(compile, state.reportCodes));
  let timer = 0;
  let busy = false;
  let again = false;
  const pass = async () => {
    if (busy) { again = true; return; }
    busy = true;
    const p = program();
    const asked = state.edits;
    try {
      const found = p ? await provider.diagnose(filesOf(p), p.files[0].name) : [];
      // Marks are shown only on the files they were made for.
      if (p === program() && asked === state.edits) state.editor.setDiagnostics(found);
    } catch {
      /* no marks this time; the next edit asks again */
    } finally {
      busy = false;
    }
    if (again) { again = false; pass(); }
  };
  state.diagnose = (now = false) => {
    clearTimeout(timer);
    timer = setTimeout(pass, now ? 0 : kDiagnoseDelayMs);
  };
  state.diagnose();
}

// Every change to the files shown comes here. Their marks would stand on the
// wrong text: they go at once, and the pass after the pause brings new ones.
function filesChanged() {
  state.edits++;
  state.editor.setDiagnostics([]);
  if (state.diagnose) state.diagnose();
}

// ---------- programs and their files ----------

function showProgramList() {
  const p = program();
  $('programs').replaceChildren(...state.programs.programs.map((q) => {
    const option = document.createElement('option');
    option.value = String(q.id);
    option.textContent = q.name;
    option.selected = q === p;
    return option;
  }));
  $('delete-program').disabled = state.programs.programs.length < 2;
}

function showProgram() {
  const p = program();
  showProgramList();
  $('stdin').value = p.stdin;
  $('undo-replace').hidden = !state.undo || state.undo.program !== p;
  showExercise(p);
  showFiles();
  filesChanged();
}

function showFiles() {
  const p = program();
  $('tabs').replaceChildren(...p.files.map((f, i) => {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(i === p.current));
    tab.textContent = f.name;
    if (i === 0) {
      const mark = document.createElement('span');
      mark.className = 'main-mark';
      mark.textContent = 'runs';
      tab.append(mark);
    }
    tab.addEventListener('click', () => { p.current = i; showFiles(); });
    return tab;
  }));
  const f = p.files[p.current];
  state.editor.show(f);
  const binary = f.text === null;
  $('binary-note').hidden = !binary;
  $('binary-note').textContent = binary ? `${f.name}: ${f.bytes.length} bytes that are not UTF-8 text; the program gets them as they are.` : '';
  $('delete-file').disabled = p.files.length < 2;
  showUndoState();
}

function showUndoState() {
  $('undo').disabled = !state.editor.canUndo();
  $('redo').disabled = !state.editor.canRedo();
}

function goTo(file, line) {
  const p = program();
  const at = p.files.findIndex((f) => f.name === file);
  if (at < 0) return;
  if (at !== p.current) {
    p.current = at;
    showFiles();
  }
  state.editor.goToLine(line);
}

// Rename in place: the name becomes a field until Enter (kept) or Escape.
function editName(field, shown, value, commit) {
  field.value = value;
  field.hidden = false;
  for (const el of shown) el.hidden = true;
  field.focus();
  field.select();
  const done = (keep) => {
    field.onkeydown = null;
    field.onblur = null;
    field.hidden = true;
    for (const el of shown) el.hidden = false;
    if (keep && field.value.trim() && field.value.trim() !== value) commit(field.value.trim());
  };
  field.onkeydown = (e) => {
    if (e.key === 'Enter') { e.preventDefault(); done(true); }
    if (e.key === 'Escape') { e.preventDefault(); done(false); }
  };
  field.onblur = () => done(true);
}

function renameFile() {
  const p = program();
  const f = p.files[p.current];
  editName($('file-name'), [$('rename-file')], f.name, (name) => {
    const problem = fileNameProblem(name);
    if (problem) return setStatus(`“${name}”: ${problem}.`);
    if (p.files.some((g) => g.name === name)) return setStatus(`There is a file ${name} already.`);
    f.name = name;
    state.programs.save();
    showFiles();
    filesChanged();
  });
}

function newFile() {
  const p = program();
  let n = 1;
  while (p.files.some((f) => f.name === `data${n}.txt`)) n++;
  state.programs.setFiles(p, [...p.files, { name: `data${n}.txt`, text: '' }], p.files.length);
  showFiles();
  renameFile();
}

function deleteFile() {
  const p = program();
  if (p.files.length < 2) return;
  const f = p.files[p.current];
  if (!confirm(`Delete ${f.name}?`)) return;
  state.programs.setFiles(p, p.files.filter((g) => g !== f), p.current - 1);
  showFiles();
  filesChanged();
}

async function addUploads(list) {
  const p = program();
  const added = [];
  for (const file of list) {
    const problem = fileNameProblem(file.name);
    if (problem) {
      setStatus(`“${file.name}”: ${problem}.`);
      continue;
    }
    const bytes = new Uint8Array(await file.arrayBuffer());
    const text = textOrNull(bytes);
    added.push(text === null ? { name: file.name, text: null, bytes } : { name: file.name, text });
  }
  if (!added.length) return;
  const names = new Set(added.map((f) => f.name));
  const kept = p.files.filter((f) => !names.has(f.name));
  if (!kept.length) kept.push(added.shift());
  state.programs.setFiles(p, [...kept, ...added], kept.length);
  showFiles();
  filesChanged();
}

function newProgram() {
  state.programs.add({ name: 'My program', files: [{ name: 'main.tam', text: 'rout main\n  _prim_cout "Hello!" & nl\n' }] });
  showProgram();
  renameProgram();
}

function renameProgram() {
  const p = program();
  editName($('program-name'), [$('programs'), $('rename-program')], p.name, (name) => {
    const problem = state.programs.rename(p, name);
    if (problem) setStatus(`${problem}.`);
    showProgram();
  });
}

function deleteProgram() {
  const p = program();
  if (state.programs.programs.length < 2 || !confirm(`Delete the program “${p.name}” and its files?`)) return;
  state.programs.remove(p);
  showProgram();
}

// Replacing what a program holds always asks first, and can be undone.
function replaceFiles(files, stdin, what) {
  const p = program();
  const same = p.files.length === files.length && p.files.every((f, i) => f.name === files[i].name && f.text === files[i].text);
  if (!same && !confirm(`Replace the files of “${p.name}” with ${what}? You can undo this.`)) return false;
  const undo = state.programs.replace(p, files, stdin);
  state.undo = Object.assign(() => {
    undo();
    state.undo = null;
    showProgram();
    setStatus(`The files of “${p.name}” are back.`);
  }, { program: p });
  showProgram();
  return true;
}

// ---------- other tabs ----------

// A program saved by another tab comes in here when this tab has not
// changed it since; when both have, the learner is asked which to keep.
function onStorage(e) {
  if (e.storageArea !== localStorage) return;
  const was = program();
  const { kind, program: p } = state.programs.taken(e.key, e.newValue);
  if (kind === 'none') return;
  if (kind === 'conflict') return askAboutConflict(p);
  if (!program()) return firstProgram().then(showProgram);
  if (p === was || program() !== was) showProgram();
  else showProgramList();
  if (kind === 'removed') setStatus(`“${p.name}” was deleted in another tab.`);
  else if (kind === 'changed' && p === was) setStatus(`“${p.name}” was changed in another tab: this is its new version.`);
}

// One question at a time; the others wait their turn.
function askAboutConflict(p) {
  if (!state.conflicts.includes(p)) state.conflicts.push(p);
  const q = state.conflicts[0];
  const theirs = q.conflict;
  const box = $('tab-conflict');
  box.hidden = false;
  box.dataset.program = q.name;
  $('conflict-text').textContent = theirs.removed
    ? `“${q.name}” was deleted in another tab while you were changing it here. Keep it?`
    : `“${q.name}” was changed in another tab while you were changing it here. Which version do you keep? ` +
      '(Keep both: this tab\'s stays under its name, the other tab\'s becomes a program of its own.)';
  $('conflict-files').hidden = Boolean(theirs.removed);
  $('conflict-both').hidden = Boolean(theirs.removed);
  $('conflict-mine').textContent = theirs.removed ? 'Keep it' : 'Keep this tab\'s';
  $('conflict-take').textContent = theirs.removed ? 'Let it go' : 'Take the other tab\'s';
  $('conflict-files').replaceChildren(...(theirs.files || []).map((f) => {
    const details = document.createElement('details');
    const summary = document.createElement('summary');
    summary.textContent = `The other tab's ${f.name}`;
    const pre = document.createElement('pre');
    pre.textContent = f.text;
    details.append(summary, pre);
    return details;
  }));
  $('conflict-both').focus();
}

function resolveConflict(choice) {
  const p = state.conflicts.shift();
  if (!p) return;
  const copy = state.programs.resolve(p, choice);
  $('tab-conflict').hidden = true;
  if (!program()) state.programs.select(state.programs.programs[0]?.id);
  showProgram();
  const said = { mine: `This tab's “${p.name}” is kept.`, theirs: `The other tab's “${p.name}” is in the editor.`,
    both: `Both are kept: the other tab's version is the program “${copy?.name}”.` };
  setStatus(said[choice]);
  if (state.conflicts.length) askAboutConflict(state.conflicts[0]);
}

// ---------- the program's files to and from the computer ----------

function download(name, bytes, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

// One file as it is; several in a zip named after the program, as their
// names say (a folder in a name is a folder in the zip).
function downloadProgram() {
  const p = program();
  if (p.files.length === 1) {
    download(p.files[0].name.split('/').pop(), fileBytes(p.files[0]), 'application/octet-stream');
    setStatus(`${p.files[0].name} is downloaded.`);
    return;
  }
  const base = p.name.replace(/[\\/:*?"<>|\x00-\x1f]+/g, ' ').trim() || 'program';
  download(`${base}.zip`, zipFiles(filesOf(p)), 'application/zip');
  setStatus(`The ${p.files.length} files of “${p.name}” are downloaded as ${base}.zip.`);
}

// Programs opened from the computer: a .tam chosen is a program of its own,
// named after it, that runs; other files chosen with it come along as its
// data or libraries.
async function openFromDisk(list) {
  const chosen = [];
  for (const file of list) {
    const problem = fileNameProblem(file.name);
    const text = problem ? null : textOrNull(new Uint8Array(await file.arrayBuffer()));
    if (problem || text === null) setStatus(`“${file.name}”: ${problem || 'not a text file'}.`);
    else chosen.push({ name: file.name, text });
  }
  const mains = chosen.filter((f) => f.name.endsWith('.tam'));
  const main = mains.find((f) => /^rout\s+main\b/m.test(f.text)) || mains[0];
  if (!main) {
    if (chosen.length) setStatus('Choose a .tam file: the program that runs.');
    return;
  }
  const files = [main, ...chosen.filter((f) => f !== main)];
  state.programs.add({ name: main.name.replace(/\.tam$/, ''), files });
  showProgram();
  setStatus(`${main.name} is open as the program “${program().name}”. Press Run to run it.`);
}

// ---------- running ----------

function setRunning(running) {
  const ready = Boolean(state.wasm) && !running;
  for (const id of ['run-normal', 'run-fast', 'run-kelto', 'check', 'step-through']) $(id).disabled = !ready;
  $('stop').disabled = !running;
  document.body.classList.toggle('running', running);
}

function newWorker() {
  const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => {
    if (state.run && state.run.worker === worker) state.run.message(data);
  };
  worker.onerror = (e) => {
    if (state.run && state.run.worker === worker) state.run.finish({ kind: 'failed', detail: e.message || 'the worker could not start' });
  };
  return worker;
}

function dropWorker() {
  if (state.worker) state.worker.terminate();
  state.worker = newWorker();  // ready for the next run
}

function limitNumber(id, fallback) {
  const n = Number($(id).value);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

const view = {
  status: setStatus,
  // After a run's compile the marks are brought up to date at once.
  compiled() { if (state.diagnose) state.diagnose(true); },
  askLine() {
    $('input-line').hidden = false;
    $('line').focus();
  },
  hideLine() { $('input-line').hidden = true; },
  listing(text) {
    $('kelto').textContent = text;
    $('kelto-panel').hidden = false;
    // The listing takes the console's place when there is nothing to read there.
    $('console').hidden = $('console').textContent === '';
  },
  written: (files, listing) => showWritten(files, listing, keepFile),
  finished(run) {
    const { trace } = run.outcome;
    if (trace) showSteps(trace, run);
    state.run = null;
    setRunning(false);
    document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
  },
};

// The step-through view of a recorded run, with the parts of its lines from
// the diagnostics of the files it ran (none when they cannot be had).
async function showSteps(trace, run) {
  const sources = program().files.map((f) => [f.name, f.text ?? '']);
  let parts = [];
  try {
    parts = (state.diagnosticsOf && (await state.diagnosticsOf(run.job.files))?.parts) || [];
  } catch {
    /* the view shows no parts */
  }
  state.step.show(trace, sources, run.outcome, parts);
}

function startRun(mode) {
  if (state.run || !state.wasm) return;
  const p = program();
  state.console.clear();
  for (const id of ['kelto-panel', 'files-panel', 'file-view', 'check-panel', 'undo-replace']) $(id).hidden = true;
  $('console').hidden = false;
  const job = {
    module: mode === 'trace' ? state.traceWasm : state.wasm, mode, files: filesOf(p), main: p.files[0].name, stdin: p.stdin,
    timeLimit: limitNumber('time-limit', 10), outputLimit: Math.min(limitNumber('output-limit', 1000), kMaxOutputKB),
    interactive: isolated,
  };
  state.run = new Run(job, state.worker, { ...view, console: state.console }, dropWorker);
  setRunning(true);
  state.run.start();
  bringIntoView('status-line');
}

// On a phone what a run or a check shows lies below the editor.
function bringIntoView(id) {
  if (matchMedia(kNarrow).matches) $(id).scrollIntoView({ block: 'start' });
}

function onLineTyped(e) {
  e.preventDefault();
  const text = $('line').value;
  $('line').value = '';
  if (state.run) state.run.typed(text);
}

function keepFile(name, bytes) {
  const p = program();
  const text = textOrNull(bytes);
  const file = text === null ? { name, text: null, bytes } : { name, text };
  const at = p.files.findIndex((f) => f.name === name);
  if (at === 0) {
    setStatus(`${name} is the program itself: not replaced.`);
    return;
  }
  const files = p.files.slice();
  if (at > 0) files[at] = file;
  else files.push(file);
  state.programs.setFiles(p, files, at > 0 ? at : files.length - 1);
  showFiles();
}

// ---------- exercises ----------

function showExercise(p) {
  const ex = p.exercise && state.exercises.find((e) => e.id === p.exercise);
  $('exercise').hidden = !ex;
  $('check').hidden = !ex;
  $('exercises').value = ex ? ex.id : '';
  if (!ex) return;
  $('exercise-title').textContent = ex.title;
  // The statement was rendered at build time with HTML off.
  $('statement').innerHTML = ex.statement;
  showVerdicts(p.check || '');
  $('check-panel').hidden = !p.check;
  $('console').hidden = Boolean(p.check) && $('console').textContent === '';
}

function openExercise(id) {
  const ex = state.exercises.find((e) => e.id === id);
  if (!ex) return;
  // Each exercise is a program of its own: coming back finds the work as it was left.
  const mine = state.programs.byExercise(id);
  if (mine) state.programs.select(mine.id);
  else state.programs.add({ name: `Exercise ${ex.title}`, files: [{ name: `${id}.tam`, text: ex.starter }], exercise: id });
  showProgram();
  setStatus(mine ? `Back to the exercise ${ex.title}.` : `The exercise ${ex.title}: the starter is in the editor. Press Check to try it on every case.`);
}

// The lines of a check as tami-check prints them, each coloured by its part.
function showVerdicts(text) {
  const shown = $('check-results');
  shown.replaceChildren();
  for (const line of text.split('\n').slice(0, -1)) {
    const span = document.createElement('span');
    span.className = `verdict-${verdictLineKind(line)}`;
    span.textContent = line;
    shown.append(span, '\n');
  }
}

function checkedStatus(answer) {
  const failed = answer.total - answer.passed;
  if (!answer.compiled) return 'Checked: the program does not compile; its reports are below.';
  return failed ? `Checked: ${failed} of ${answer.total} cases failed.` : `Checked: all ${answer.total} cases passed.`;
}

async function checkExercise() {
  const p = program();
  const ex = state.exercises.find((e) => e.id === p.exercise);
  if (!ex || state.run || !state.wasm) return;
  setRunning(true);
  $('stop').disabled = true;  // each case has its own time limit
  $('check-panel').hidden = false;
  showVerdicts('');
  state.console.clear();
  for (const id of ['console', 'kelto-panel', 'files-panel']) $(id).hidden = true;
  bringIntoView('status-line');
  const run = jobWorker(state.wasm);
  try {
    state.verdict ??= await verdictEntry((await import('./tami.mjs')).default, state.wasm);
    if (!state.verdict) throw new Error('this build of the page has no checker');
    setStatus('Checking: compiling…');
    const answer = await checkCases(state.verdict, run, ex, filesOf(p), (done, total) => setStatus(`Checking: case ${done + 1} of ${total}…`));
    p.check = answer.lines.join('\n') + '\n';
    state.programs.save();
    showVerdicts(p.check);
    setStatus(checkedStatus(answer));
  } catch (e) {
    setStatus(`The check could not run: ${e.message}`);
  } finally {
    run.close();
    setRunning(false);
    document.body.dataset.checks = String(Number(document.body.dataset.checks || 0) + 1);
  }
}

// ---------- examples and links ----------

async function fetchJson(url) {
  try {
    const res = await fetch(url);
    return res.ok ? await res.json() : null;
  } catch {
    return null;
  }
}

function fillMenu(select, items, label) {
  for (const item of items) {
    const option = document.createElement('option');
    option.value = item.id;
    option.textContent = label(item);
    select.append(option);
  }
}

async function exampleFiles(ex) {
  return Promise.all(ex.files.map(async (file) => ({ name: file, text: await (await fetch(`examples/${file}`)).text() })));
}

async function openExample(name) {
  const ex = state.examples.find((e) => e.name === name);
  $('examples').value = '';
  if (!ex) return;
  if (replaceFiles(await exampleFiles(ex), '', `the example ${ex.name}`)) {
    setStatus(`The example ${ex.name} is in the editor. Press Run to run it.`);
  }
}

async function share() {
  const p = program();
  const files = p.files.filter((f) => f.text !== null).map((f) => [f.name, f.text]);
  const fragment = await encodeProgram({ main: p.files[0].name, files, stdin: p.stdin });
  const url = location.href.replace(/#.*$/, '') + fragment;
  const field = $('share-url');
  field.value = url;
  field.hidden = false;
  field.select();
  const skipped = p.files.length - files.length;
  let copied = false;
  try {
    await navigator.clipboard.writeText(url);
    copied = true;
  } catch { /* the field shows the link to copy by hand */ }
  setStatus((copied ? 'The link to this program is copied.' : 'The link to this program is in the field above.') +
    (skipped ? ` ${skipped} file(s) that are not text are not in it.` : ''));
}

// A program from a link comes in as a program of its own, so it never
// overwrites saved work; the address loses its fragment once the program is
// in, so a reload shows the saved work rather than the link again.
async function openLink() {
  if (!/^#[zj]=/.test(location.hash)) return 'none';
  const hash = location.hash;
  history.replaceState(null, '', location.href.replace(/#.*$/, ''));
  try {
    const linked = await decodeProgram(hash);
    const files = linked.files.map(([name, text]) => ({ name, text }));
    const main = files.findIndex((f) => f.name === linked.main);
    if (main > 0) files.unshift(...files.splice(main, 1));
    // The same link twice (a guide's example opened again) finds its program.
    const same = state.programs.programs.find((p) => p.stdin === linked.stdin &&
      JSON.stringify(p.files.map((f) => [f.name, f.text])) === JSON.stringify(files.map((f) => [f.name, f.text])));
    if (same) state.programs.select(same.id);
    else state.programs.add({ name: `From a link: ${linked.main}`, files, stdin: linked.stdin });
    if (state.editor.file) showProgram();
    setStatus('The program from the link is in the editor, as a program of its own. Press Run to run it.');
    return 'opened';
  } catch (e) {
    setStatus(`The link could not be opened: ${e.message}.`);
    return 'failed';
  }
}

// ---------- start ----------

async function loadModule(name = 'tami.wasm') {
  const res = fetch(name);
  try {
    return await WebAssembly.compileStreaming(res);
  } catch {
    // A host that does not send application/wasm for .wasm files.
    return WebAssembly.compile(await (await fetch(name)).arrayBuffer());
  }
}

// The engine that records a run for the step-through view, fetched on first use.
async function stepThrough() {
  if (state.run || !state.wasm) return;
  try {
    state.traceWasm ??= await loadModule('tami-trace.wasm');
  } catch (e) {
    setStatus(`Step through could not start: ${e.message}`);
    return;
  }
  startRun('trace');
}

function describeInput() {
  $('input-mode').textContent = isolated
    ? 'The program reads these lines first; when it has read them all, it asks you line by line below the output.'
    : 'On this website the program cannot ask you for input while it runs, so type all its input here before Run. ' +
      '(Typing while it runs needs a host that sends two extra settings; see the README.)';
  document.body.dataset.input = isolated ? 'interactive' : 'up-front';
}

async function warmUp() {
  const started = performance.now();
  const run = jobWorker(state.wasm);
  await run({ files: [['warm-up.tam', new TextEncoder().encode(kWarmUp)]], args: ['warm-up.tam'] }, 5000);
  run.close();
  document.body.dataset.warmUpMs = String(Math.round(performance.now() - started));
}

function wire() {
  state.editor = new Editor(
    { code: $('code'), highlight: $('highlight'), marks: $('marks'), gutter: $('gutter'), tip: $('mark-tip') },
    {
      onEdit: () => { state.programs.save(); showUndoState(); filesChanged(); },
      onRun: () => startRun('run'),
      onHint: setStatus,
    });
  state.console = new Console($('console'), { reportCodes: state.reportCodes, onGoTo: goTo, inPage: true });
  $('undo').addEventListener('click', () => { state.editor.undo(); showUndoState(); });
  $('redo').addEventListener('click', () => { state.editor.redo(); showUndoState(); });
  $('stdin').addEventListener('input', () => { program().stdin = $('stdin').value; state.programs.save(); });
  $('programs').addEventListener('change', (e) => { state.programs.select(Number(e.target.value)); showProgram(); });
  $('new-program').addEventListener('click', newProgram);
  $('rename-program').addEventListener('click', renameProgram);
  $('delete-program').addEventListener('click', deleteProgram);
  $('new-file').addEventListener('click', newFile);
  $('rename-file').addEventListener('click', renameFile);
  $('delete-file').addEventListener('click', deleteFile);
  // The list is copied first: emptying the field empties it, and the reads
  // of its files are not done by then.
  $('upload').addEventListener('change', (e) => { addUploads([...e.target.files]); e.target.value = ''; });
  $('run-normal').addEventListener('click', () => startRun('run'));
  $('run-fast').addEventListener('click', () => startRun('fast'));
  $('run-kelto').addEventListener('click', () => startRun('kelto'));
  $('step-through').addEventListener('click', stepThrough);
  state.step = new StepView({ reportCodes: state.reportCodes, onClose: () => $('step-through').focus() });
  $('check').addEventListener('click', checkExercise);
  $('stop').addEventListener('click', () => state.run && state.run.stop());
  $('input-line').addEventListener('submit', onLineTyped);
  $('end-input').addEventListener('click', () => state.run && state.run.endOfInput());
  $('share').addEventListener('click', share);
  $('undo-replace').addEventListener('click', () => state.undo && state.undo());
  $('examples').addEventListener('change', (e) => openExample(e.target.value));
  $('exercises').addEventListener('change', (e) => openExercise(e.target.value));
  $('download').addEventListener('click', downloadProgram);
  $('open-file').addEventListener('change', (e) => { openFromDisk([...e.target.files]); e.target.value = ''; });
  $('conflict-mine').addEventListener('click', () => resolveConflict('mine'));
  $('conflict-take').addEventListener('click', () => resolveConflict('theirs'));
  $('conflict-both').addEventListener('click', () => resolveConflict('both'));
  state.programs.onConflict = askAboutConflict;
  window.addEventListener('storage', onStorage);
  window.addEventListener('hashchange', openLink);
  window.addEventListener('pagehide', () => state.programs.saveNow(true));
}

async function firstProgram() {
  if (state.programs.programs.length) return;
  const hello = state.examples.find((e) => e.name === 'hello');
  // The learner's own program: the example's text under a name of its own.
  const text = hello ? (await exampleFiles(hello))[0].text : 'rout main\n  _prim_cout "Hello!" & nl\n';
  state.programs.add({ name: 'My program', files: [{ name: 'main.tam', text }] });
}

async function start() {
  describeInput();
  wire();
  const [wasm, grammar, codes, examples, exercises] = await Promise.all([
    loadModule(), fetchJson('grammar.json'), fetchJson('report-codes.json'), fetchJson('examples/index.json'), fetchJson('exercises/index.json'),
  ]);
  if (grammar) state.editor.setGrammar(compileGrammar(grammar));
  if (codes) {
    for (const c of codes) state.reportCodes.add(c);
    $('reports-link').hidden = false;
  }
  state.examples = (examples || []).map((e) => ({ ...e, id: e.name }));
  state.exercises = exercises || [];
  fillMenu($('examples'), state.examples, (e) => (e.title ? `${e.name}: ${e.title}` : e.name));
  fillMenu($('exercises'), state.exercises, (e) => e.title);
  fetch('guide.html', { method: 'HEAD' }).then((r) => { $('guide-link').hidden = !r.ok; }, () => {});

  state.programs.load();
  const link = await openLink();
  const linkStatus = $('status').textContent;
  await firstProgram();
  showProgram();
  state.wasm = wasm;
  state.worker = newWorker();
  startDiagnostics();
  setStatus('Getting ready…');
  await warmUp();
  setRunning(false);
  setStatus(link === 'none' ? 'Ready.' : linkStatus);
  document.body.dataset.ready = '1';
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => { /* the page works without */ });
  }
}

start().catch((e) => setStatus(`The page could not start: ${e.message}`));
