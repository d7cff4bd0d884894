// The learner's programs, each with its files, its prepared input and the
// file in the editor, kept in the browser's local storage between visits.
// Nothing the learner wrote is dropped without a word: replacing a
// program's files hands back a way to undo it, and a program only goes by
// Delete. Files that are not text stay on the page for the visit only.
import { fileNameProblem } from './share.mjs';

const kStoreKey = 'tamrel-playground-programs';
const kOldStoreKey = 'tamrel-playground';
const kSaveDelayMs = 300;

const encoder = new TextEncoder();
export const fileBytes = (f) => f.bytes || encoder.encode(f.text);

export function textOrNull(bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return null;
  }
}

// A name given twice: the last one wins.
function distinct(files) {
  const byName = new Map();
  for (const f of files) byName.set(f.name, f);
  return [...byName.values()];
}

const copyFiles = (files) => files.map((f) => ({ ...f }));

function validFiles(list) {
  return Array.isArray(list)
    ? list.filter((f) => Array.isArray(f) && !fileNameProblem(f[0]) && typeof f[1] === 'string')
      .map(([name, text]) => ({ name, text }))
    : [];
}

export class Programs {
  constructor(storage = globalThis.localStorage) {
    this.storage = storage;
    this.programs = [];
    this.activeId = null;
    this.nextId = 1;
    this.timer = 0;
  }

  // True when saved work came back.
  load() {
    const saved = this.read(kStoreKey);
    if (saved && Array.isArray(saved.programs)) {
      for (const p of saved.programs) {
        const files = validFiles(p.files);
        if (!files.length || typeof p.name !== 'string') continue;
        this.add({ name: p.name, files, stdin: typeof p.stdin === 'string' ? p.stdin : '',
          exercise: typeof p.exercise === 'string' ? p.exercise : null, check: typeof p.check === 'string' ? p.check : null });
      }
      const active = this.programs[Number(saved.active) || 0];
      if (active) this.activeId = active.id;
    }
    if (!this.programs.length) this.migrate();
    return this.programs.length > 0;
  }

  // The single program an earlier version of the page kept.
  migrate() {
    const old = this.read(kOldStoreKey);
    const files = validFiles(old && old.files);
    if (files.length) this.add({ name: 'My program', files, stdin: typeof old.stdin === 'string' ? old.stdin : '' });
  }

  read(key) {
    try {
      return JSON.parse(this.storage.getItem(key) || 'null');
    } catch {
      return null;
    }
  }

  add({ name, files, stdin = '', exercise = null, check = null }) {
    const program = { id: this.nextId++, name: this.freeName(name), files: distinct(copyFiles(files)), current: 0, stdin, exercise, check };
    this.programs.push(program);
    this.activeId = program.id;
    this.save();
    return program;
  }

  freeName(name, except = null) {
    const taken = new Set(this.programs.filter((p) => p !== except).map((p) => p.name));
    if (!taken.has(name)) return name;
    let n = 2;
    while (taken.has(`${name} ${n}`)) n++;
    return `${name} ${n}`;
  }

  active() {
    return this.programs.find((p) => p.id === this.activeId) || null;
  }

  byExercise(id) {
    return this.programs.find((p) => p.exercise === id) || null;
  }

  select(id) {
    if (this.programs.some((p) => p.id === id)) this.activeId = id;
    this.save();
  }

  rename(program, name) {
    const trimmed = name.trim();
    if (!trimmed) return 'a program needs a name';
    program.name = this.freeName(trimmed, program);
    this.save();
    return null;
  }

  remove(program) {
    const at = this.programs.indexOf(program);
    if (at < 0) return;
    this.programs.splice(at, 1);
    const next = this.programs[Math.max(0, at - 1)];
    this.activeId = next ? next.id : null;
    this.save();
  }

  // Replaces the files and input of a program; returns the undo.
  replace(program, files, stdin) {
    const before = { files: program.files, current: program.current, stdin: program.stdin };
    program.files = distinct(copyFiles(files));
    program.current = 0;
    program.stdin = stdin;
    this.save();
    return () => {
      Object.assign(program, before);
      this.save();
    };
  }

  setFiles(program, files, current) {
    program.files = distinct(files);
    program.current = Math.max(0, Math.min(current, program.files.length - 1));
    this.save();
  }

  save() {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.saveNow(), kSaveDelayMs);
  }

  saveNow() {
    clearTimeout(this.timer);
    const programs = this.programs.map((p) => ({
      name: p.name, stdin: p.stdin, exercise: p.exercise, check: p.check,
      files: p.files.filter((f) => f.text !== null).map((f) => [f.name, f.text]),
    }));
    try {
      this.storage.setItem(kStoreKey, JSON.stringify({ programs, active: this.programs.indexOf(this.active()) }));
    } catch { /* storage full or refused: the work stays on the page */ }
  }
}
