// The playground page: files and the editor, runs in a worker, output and
// reports, files written, examples and shared links. Everything the program
// or a link brings in (output, reports, file names, file contents) enters the
// page as text nodes, never as HTML.
import { compileGrammar, tokenize, scopeClass } from './highlight.mjs';
import { encodeProgram, decodeProgram, fileNameProblem } from './share.mjs';
import { makeInputBuffer, giveInput, endInput, kInputCapacity } from './input-buffer.mjs';
import { makeOutputRing, ringDrain } from './output-ring.mjs';

const $ = (id) => document.getElementById(id);
const encoder = new TextEncoder();
const kStoreKey = 'tamrel-playground';
const kMaxOutputKB = 100_000;
const isolated = self.crossOriginIsolated === true && typeof SharedArrayBuffer === 'function';

const state = {
  files: [],        // { name, text } or, for a file that is not UTF-8 text, { name, text: null, bytes }
  current: 0,       // the file in the editor; files[0] is the program that runs
  wasm: null,       // the compiled module, instantiated afresh for every run
  grammar: null,
  reportCodes: new Set(),
  worker: null,
  run: null,        // the run in progress
};

// ---------- files and the editor ----------

const fileBytes = (f) => f.bytes || encoder.encode(f.text);

function textOrNull(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

function setFiles(files, current = 0) {
  const byName = new Map();
  for (const f of files) byName.set(f.name, f);  // a name given twice: the last one wins
  state.files = [...byName.values()];
  state.current = Math.min(current, state.files.length - 1);
  showFiles();
}

function showFiles() {
  const tabs = $('tabs');
  tabs.replaceChildren(...state.files.map((f, i) => {
    const tab = document.createElement('button');
    tab.type = 'button';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(i === state.current));
    tab.textContent = f.name;
    if (i === 0) {
      const mark = document.createElement('span');
      mark.className = 'main-mark';
      mark.textContent = 'runs';
      tab.append(mark);
    }
    tab.addEventListener('click', () => { state.current = i; showFiles(); });
    return tab;
  }));
  const f = state.files[state.current];
  const code = $('code');
  const binary = f.text === null;
  code.value = binary ? '' : f.text;
  code.disabled = binary;
  $('binary-note').hidden = !binary;
  $('binary-note').textContent = binary ? `${f.name}: ${f.bytes.length} bytes that are not UTF-8 text; the program gets them as they are.` : '';
  $('delete-file').disabled = state.files.length < 2;
  showColours();
}

function showColours() {
  const text = $('code').value;
  const runs = state.grammar ? tokenize(text, state.grammar) : [{ text, scope: '' }];
  const nodes = runs.map((r) => {
    if (!r.scope) return document.createTextNode(r.text);
    const span = document.createElement('span');
    span.className = scopeClass(r.scope);
    span.textContent = r.text;
    return span;
  });
  // The last line of a textarea has room even when empty; so must the copy.
  nodes.push(document.createTextNode('\n'));
  $('highlight').replaceChildren(...nodes);
  followScroll();
}

function followScroll() {
  $('highlight').scrollTop = $('code').scrollTop;
  $('highlight').scrollLeft = $('code').scrollLeft;
}

function insertText(text) {
  const code = $('code');
  // execCommand keeps the browser's undo history; setRangeText is the fallback.
  if (!document.execCommand('insertText', false, text)) {
    code.setRangeText(text, code.selectionStart, code.selectionEnd, 'end');
    code.dispatchEvent(new Event('input'));
  }
}

function onEditorKey(e) {
  const code = $('code');
  if (e.key === 'Tab' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
    e.preventDefault();
    insertText('  ');
  } else if (e.key === 'Enter' && !e.shiftKey && !e.ctrlKey && !e.altKey && !e.metaKey) {
    // A new line starts at the indentation of the line before: blocks are
    // made by indentation.
    e.preventDefault();
    const before = code.value.slice(0, code.selectionStart);
    const indent = /[ \t]*/.exec(before.slice(before.lastIndexOf('\n') + 1))[0];
    insertText('\n' + indent);
  } else if (e.key === 'Enter' && (e.ctrlKey || e.metaKey)) {
    e.preventDefault();
    startRun('run');
  }
}

function askName(question, proposal) {
  const name = prompt(question, proposal);
  if (name === null) return null;
  const problem = fileNameProblem(name.trim());
  if (problem) {
    setStatus(`“${name}”: ${problem}.`);
    return null;
  }
  return name.trim();
}

function newFile() {
  const name = askName('Name of the new file (for example lib/tools.tam or data.txt):', 'data.txt');
  if (!name) return;
  if (state.files.some((f) => f.name === name)) {
    setStatus(`There is a file ${name} already.`);
    return;
  }
  setFiles([...state.files, { name, text: '' }], state.files.length);
  save();
}

function renameFile() {
  const f = state.files[state.current];
  const name = askName('New name:', f.name);
  if (!name || name === f.name) return;
  if (state.files.some((g) => g.name === name)) {
    setStatus(`There is a file ${name} already.`);
    return;
  }
  f.name = name;
  showFiles();
  save();
}

function deleteFile() {
  if (state.files.length < 2) return;
  const f = state.files[state.current];
  if (!confirm(`Delete ${f.name}?`)) return;
  setFiles(state.files.filter((g) => g !== f), Math.max(0, state.current - 1));
  save();
}

async function addUploads(list) {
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
  const kept = state.files.filter((f) => !names.has(f.name));
  if (!kept.length) kept.push(added.shift());
  setFiles([...kept, ...added], kept.length);
  save();
}

// ---------- keeping the work between visits ----------

let saveTimer = null;
function save() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    try {
      const files = state.files.filter((f) => f.text !== null).map((f) => [f.name, f.text]);
      localStorage.setItem(kStoreKey, JSON.stringify({ files, stdin: $('stdin').value }));
    } catch { /* storage full or refused: the work stays on the page */ }
  }, 300);
}

function restore() {
  try {
    const saved = JSON.parse(localStorage.getItem(kStoreKey) || 'null');
    const files = saved && Array.isArray(saved.files)
      ? saved.files.filter((f) => Array.isArray(f) && !fileNameProblem(f[0]) && typeof f[1] === 'string') : [];
    if (!files.length) return false;
    setFiles(files.map(([name, text]) => ({ name, text })));
    $('stdin').value = typeof saved.stdin === 'string' ? saved.stdin : '';
    return true;
  } catch {
    return false;
  }
}

// ---------- output and reports ----------

const kReportCode = /\b((?:FX|F|I|P|R)\d+[a-z]?):/;

function atBottom(el) {
  return el.scrollHeight - el.scrollTop - el.clientHeight < 4;
}

// What the run printed reaches the page once per frame, in one piece: a
// program that prints a hundred thousand lines must not cost as many layouts
// or copies. pending.parts holds texts and nodes in order.
const pending = { parts: [], frame: 0 };

function appendToConsole(part) {
  pending.parts.push(part);
  if (!pending.frame) pending.frame = requestAnimationFrame(flushConsole);
}

function flushConsole() {
  cancelAnimationFrame(pending.frame);
  pending.frame = 0;
  if (!pending.parts.length) return;
  const nodes = [];
  let texts = [];
  for (const part of pending.parts) {
    if (typeof part === 'string') {
      texts.push(part);
      continue;
    }
    if (texts.length) nodes.push(texts.join(''));
    texts = [];
    nodes.push(part);
  }
  if (texts.length) nodes.push(texts.join(''));
  pending.parts = [];
  const con = $('console');
  const follow = atBottom(con);
  con.append(...nodes);
  if (follow) con.scrollTop = con.scrollHeight;
}

function clearConsole() {
  cancelAnimationFrame(pending.frame);
  pending.frame = 0;
  pending.parts = [];
  $('console').replaceChildren();
}

function appendReport(line) {
  const span = document.createElement('span');
  span.className = 'report';
  const m = kReportCode.exec(line);
  if (m && state.reportCodes.has(m[1])) {
    const link = document.createElement('a');
    link.href = `reports.html#${m[1].toLowerCase()}`;
    link.target = '_blank';
    link.title = `What ${m[1]} means`;
    link.textContent = m[1];
    span.append(line.slice(0, m.index), link, line.slice(m.index + m[1].length));
  } else {
    span.textContent = line;
  }
  appendToConsole(span);
}

function writeOutput(run, fd, bytes) {
  if (fd === 1) {
    flushReportPiece(run);
    const text = run.outDecoder.decode(bytes, { stream: true });
    if (text) appendToConsole(text);
    return;
  }
  run.report += run.errDecoder.decode(bytes, { stream: true });
  let nl;
  while ((nl = run.report.indexOf('\n')) >= 0) {
    appendReport(run.report.slice(0, nl + 1));
    run.report = run.report.slice(nl + 1);
  }
}

// A report line still being written when output comes in shows as it is,
// so that the order on the page is the order of the program.
function flushReportPiece(run) {
  if (run.report) appendReport(run.report);
  run.report = '';
}

// ---------- running ----------

function setStatus(text) {
  $('status').textContent = text;
}

function setRunning(running) {
  for (const id of ['run-normal', 'run-fast', 'run-kelto']) $(id).disabled = running || !state.wasm;
  $('stop').disabled = !running;
  document.body.classList.toggle('running', running);
}

function newWorker() {
  const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });
  worker.onmessage = ({ data }) => onWorkerMessage(worker, data);
  worker.onerror = (e) => {
    if (state.run && state.run.worker === worker) finish({ kind: 'failed', detail: e.message || 'the worker could not start' });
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

function startRun(mode) {
  if (state.run || !state.wasm) return;
  const main = state.files[0].name;
  const kelto = main.replace(/\.tam$/, '') + '.kel';
  const args = mode === 'fast' ? ['-f', main] : mode === 'kelto' ? ['-k', kelto, main] : [main];
  clearConsole();
  $('kelto-panel').hidden = true;
  $('files-panel').hidden = true;
  $('file-view').hidden = true;
  const run = {
    mode, kelto, worker: state.worker,
    shared: isolated ? makeInputBuffer() : null,
    ring: isolated ? makeOutputRing() : null,
    drainTimer: 0,
    pieces: [],   // what the learner typed that the program has not asked for yet
    outDecoder: new TextDecoder(), errDecoder: new TextDecoder(), report: '',
    timeLimit: limitNumber('time-limit', 10), outputLimit: Math.min(limitNumber('output-limit', 1000), kMaxOutputKB),
    left: 0, timer: null, since: 0, waiting: false,
  };
  run.left = run.timeLimit * 1000;
  state.run = run;
  setRunning(true);
  setStatus('Running…');
  run.worker.postMessage({
    module: state.wasm,
    args,
    files: state.files.map((f) => [f.name, fileBytes(f)]),
    stdin: encoder.encode($('stdin').value),
    shared: run.shared,
    ring: run.ring,
    outputLimit: Math.floor(run.outputLimit * 1024),
  });
  if (run.ring) run.drainTimer = setInterval(() => drainRing(run), 30);
  resumeClock(run);
}

// The time limit counts the time the program computes, not the time it
// waits for the learner to type.
function resumeClock(run) {
  run.since = performance.now();
  run.timer = setTimeout(() => {
    if (state.run !== run) return;
    dropWorker();
    finish({ kind: 'time' });
  }, run.left);
}

function pauseClock(run) {
  clearTimeout(run.timer);
  run.left -= performance.now() - run.since;
}

function drainRing(run) {
  if (run.ring) ringDrain(run.ring, (fd, bytes) => writeOutput(run, fd, bytes));
}

function onWorkerMessage(worker, data) {
  const run = state.run;
  if (!run || run.worker !== worker) return;
  drainRing(run);  // what was written before this message comes first
  if (data.type === 'output') {
    writeOutput(run, data.fd, data.bytes);
  } else if (data.type === 'input') {
    pauseClock(run);
    run.waiting = true;
    if (run.pieces.length) sendPiece(run);
    else askLine();
  } else if (data.type === 'done') {
    finish({ kind: data.limit ? 'output' : data.abort ? 'abort' : 'done', ...data });
  }
}

function askLine() {
  flushConsole();
  $('input-line').hidden = false;
  setStatus('The program waits for a line of input.');
  $('line').focus();
}

function sendPiece(run) {
  run.waiting = false;
  giveInput(run.shared, run.pieces.shift());
  setStatus('Running…');
  resumeClock(run);
}

function onLineTyped(e) {
  e.preventDefault();
  const run = state.run;
  if (!run || !run.shared) return;
  const text = $('line').value;
  $('line').value = '';
  // As on a terminal, the line typed stays visible in the output.
  const echo = document.createElement('span');
  echo.className = 'echo';
  echo.textContent = text + '\n';
  appendToConsole(echo);
  const bytes = encoder.encode(text + '\n');
  for (let at = 0; at < bytes.length; at += kInputCapacity) run.pieces.push(bytes.subarray(at, at + kInputCapacity));
  if (run.waiting) sendPiece(run);
}

function onEndOfInput() {
  const run = state.run;
  if (!run || !run.shared) return;
  $('input-line').hidden = true;
  run.pieces = [];
  if (run.waiting) {
    run.waiting = false;
    endInput(run.shared);
    resumeClock(run);
  }
}

function stop() {
  if (!state.run) return;
  dropWorker();
  finish({ kind: 'stop' });
}

function finish(outcome) {
  const run = state.run;
  clearTimeout(run.timer);
  clearInterval(run.drainTimer);
  drainRing(run);
  state.run = null;
  const tail = run.outDecoder.decode();
  if (tail) appendToConsole(tail);
  run.report += run.errDecoder.decode();
  flushReportPiece(run);
  flushConsole();
  $('input-line').hidden = true;
  setRunning(false);
  const messages = {
    done: () => `Finished in ${Math.round(outcome.ms)} ms.`,
    output: () => `Stopped: the output reached the limit of ${run.outputLimit} KB.`,
    time: () => `Stopped: the run reached the time limit of ${run.timeLimit} s.`,
    stop: () => 'Stopped.',
    abort: () => `The run ended abnormally: ${outcome.abort}`,
    failed: () => `The run could not start: ${outcome.detail}`,
  };
  setStatus(messages[outcome.kind]());
  document.body.dataset.runs = String(Number(document.body.dataset.runs || 0) + 1);
  if (outcome.files) showWritten(run, outcome.files);
}

// ---------- files a run wrote ----------

function download(name, bytes) {
  // Offered as a plain file, never opened as a page of this site.
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name.split('/').pop();
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10_000);
}

function viewFile(name, bytes) {
  const view = $('file-view');
  const text = textOrNull(bytes);
  view.textContent = text === null ? `${name}: ${bytes.length} bytes that are not UTF-8 text.` : text;
  view.dataset.name = name;
  view.hidden = false;
}

function keepFile(name, bytes) {
  const text = textOrNull(bytes);
  const file = text === null ? { name, text: null, bytes } : { name, text };
  const at = state.files.findIndex((f) => f.name === name);
  if (at === 0) {
    setStatus(`${name} is the program itself: not replaced.`);
    return;
  }
  const files = state.files.slice();
  if (at > 0) files[at] = file;
  else files.push(file);
  setFiles(files, at > 0 ? at : files.length - 1);
  save();
}

function button(label, action) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.addEventListener('click', action);
  return b;
}

function showWritten(run, files) {
  const list = $('written');
  list.replaceChildren();
  for (const [name, bytes] of files) {
    if (name === run.kelto && run.mode === 'kelto') {
      $('kelto').textContent = textOrNull(bytes) ?? '';
      $('kelto-panel').hidden = false;
    }
    const item = document.createElement('li');
    const label = document.createElement('span');
    label.className = 'file-name';
    label.textContent = name;
    item.append(label, ` (${bytes.length} bytes) `,
      button('View', () => viewFile(name, bytes)),
      button('Download', () => download(name, bytes)),
      button('Keep as a file', () => keepFile(name, bytes)));
    list.append(item);
  }
  $('files-panel').hidden = files.length === 0;
}

// ---------- examples and links ----------

async function loadExamples() {
  const res = await fetch('examples/index.json');
  if (!res.ok) return [];
  const examples = await res.json();
  const select = $('examples');
  for (const ex of examples) {
    const option = document.createElement('option');
    option.value = ex.name;
    option.textContent = ex.title ? `${ex.name}: ${ex.title}` : ex.name;
    select.append(option);
  }
  return examples;
}

async function openExample(examples, name) {
  const ex = examples.find((e) => e.name === name);
  if (!ex) return;
  const files = await Promise.all(ex.files.map(async (file) => {
    const res = await fetch(`examples/${file}`);
    return { name: file, text: await res.text() };
  }));
  setFiles(files);
  $('stdin').value = '';
  save();
  setStatus(`The example ${ex.name} is in the editor. Press Run to run it.`);
}

async function share() {
  const files = state.files.filter((f) => f.text !== null).map((f) => [f.name, f.text]);
  const fragment = await encodeProgram({ main: state.files[0].name, files, stdin: $('stdin').value });
  const url = location.href.replace(/#.*$/, '') + fragment;
  history.replaceState(null, '', url);
  const field = $('share-url');
  field.value = url;
  field.hidden = false;
  field.select();
  const skipped = state.files.length - files.length;
  let copied = false;
  try {
    await navigator.clipboard.writeText(url);
    copied = true;
  } catch { /* the field shows the link to copy by hand */ }
  setStatus((copied ? 'The link to this program is copied.' : 'The link to this program is in the field above.') +
    (skipped ? ` ${skipped} file(s) that are not text are not in it.` : ''));
}

// 'none' without a program in the address, else 'opened' or 'failed' (the
// status says why).
async function openLink() {
  if (!/^#[zj]=/.test(location.hash)) return 'none';
  try {
    const program = await decodeProgram(location.hash);
    const files = program.files.map(([name, text]) => ({ name, text }));
    const main = files.findIndex((f) => f.name === program.main);
    if (main > 0) files.unshift(...files.splice(main, 1));
    setFiles(files);
    $('stdin').value = program.stdin;
    setStatus('The program from the link is in the editor. Press Run to run it.');
  } catch (e) {
    setStatus(`The link could not be opened: ${e.message}.`);
    return 'failed';
  }
  return 'opened';
}

// ---------- start ----------

async function loadModule() {
  const res = fetch('tami.wasm');
  try {
    return await WebAssembly.compileStreaming(res);
  } catch {
    // A host that does not send application/wasm for .wasm files.
    return WebAssembly.compile(await (await fetch('tami.wasm')).arrayBuffer());
  }
}

async function loadOptional(url) {
  try {
    const res = await fetch(url);
    return res.ok ? await res.json() : null;
  } catch {
    return null;
  }
}

function describeInput() {
  $('input-mode').textContent = isolated
    ? 'The program reads this first; when it has read it all, it asks you line by line below the output.'
    : 'This page is not cross-origin isolated, so typing while the program runs is not possible here: ' +
      'put all the input in this box before Run. After it the program sees the end of its input.';
  document.body.dataset.input = isolated ? 'interactive' : 'up-front';
}

async function start() {
  describeInput();
  const code = $('code');
  let colouring = 0;
  code.addEventListener('input', () => {
    const f = state.files[state.current];
    if (f.text !== null) f.text = code.value;
    // Fast typing recolours once per frame, not once per key.
    cancelAnimationFrame(colouring);
    colouring = requestAnimationFrame(showColours);
    save();
  });
  code.addEventListener('scroll', followScroll);
  code.addEventListener('keydown', onEditorKey);
  $('stdin').addEventListener('input', save);
  $('new-file').addEventListener('click', newFile);
  $('rename-file').addEventListener('click', renameFile);
  $('delete-file').addEventListener('click', deleteFile);
  $('upload').addEventListener('change', (e) => { addUploads(e.target.files); e.target.value = ''; });
  $('run-normal').addEventListener('click', () => startRun('run'));
  $('run-fast').addEventListener('click', () => startRun('fast'));
  $('run-kelto').addEventListener('click', () => startRun('kelto'));
  $('stop').addEventListener('click', stop);
  $('input-line').addEventListener('submit', onLineTyped);
  $('end-input').addEventListener('click', onEndOfInput);
  $('share').addEventListener('click', share);
  window.addEventListener('hashchange', openLink);

  const [wasm, grammar, codes, examples] = await Promise.all([
    loadModule(), loadOptional('grammar.json'), loadOptional('report-codes.json'), loadExamples(),
  ]);
  if (grammar) state.grammar = compileGrammar(grammar);
  if (codes) {
    state.reportCodes = new Set(codes);
    $('reports-link').hidden = false;
  }
  fetch('guide.html', { method: 'HEAD' }).then((r) => { $('guide-link').hidden = !r.ok; }, () => {});
  $('examples').addEventListener('change', (e) => openExample(examples, e.target.value));

  const link = await openLink();
  const linkStatus = $('status').textContent;
  if (link !== 'opened' && !restore()) {
    if (examples.some((e) => e.name === 'hello')) await openExample(examples, 'hello');
    else setFiles([{ name: 'main.tam', text: 'rout main\n  _prim_cout "Hello!" & nl\n' }]);
  }
  if (link === 'failed') setStatus(linkStatus);  // why the link did not open stays in view
  state.wasm = wasm;
  state.worker = newWorker();
  setRunning(false);
  if (link === 'none') setStatus('Ready.');
  document.body.dataset.ready = '1';
  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch(() => { /* the page works without */ });
  }
}

start().catch((e) => setStatus(`The page could not start: ${e.message}`));
