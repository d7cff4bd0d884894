// The learner's programs, each with its files, its prepared input and the
// file in the editor, kept in the browser's local storage between visits,
// each under a key of its own, so that two tabs of the page share them.
// Nothing the learner wrote is dropped without a word: replacing a
// program's files hands back a way to undo it, a program only goes by
// Delete, and a program changed in two tabs at once is never saved over:
// the learner chooses (resolve). Files that are not text stay on the page
// for the visit only.
import { fileNameProblem } from './share.mjs';

// One key per program: its record { name, stdin, exercise, check, files,
// created, rev }. rev names the save that wrote it; created orders the list.
export const kProgramKeyPrefix = 'tamrel-playground-program:';
// The program a tab last chose, for the next visit.
const kActiveKey = 'tamrel-playground-active';
// Earlier versions of the page: all programs under one key, and before that
// a single program.
const kAllProgramsKey = 'tamrel-playground-programs';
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
const randomToken = () => Math.random().toString(36).slice(2, 10) + Date.now().toString(36);

function validFiles(list) {
  return Array.isArray(list)
    ? list.filter((f) => Array.isArray(f) && !fileNameProblem(f[0]) && typeof f[1] === 'string')
      .map(([name, text]) => ({ name, text }))
    : [];
}

// A stored record as the fields of a program, or null when it holds no
// program (damaged, or no file with a valid name).
function recordFields(saved) {
  if (!saved || typeof saved !== 'object') return null;
  const files = validFiles(saved.files);
  if (!files.length || typeof saved.name !== 'string') return null;
  return {
    name: saved.name, files, stdin: typeof saved.stdin === 'string' ? saved.stdin : '',
    exercise: typeof saved.exercise === 'string' ? saved.exercise : null,
    check: typeof saved.check === 'string' ? saved.check : null,
  };
}

function parse(text) {
  try {
    return JSON.parse(text || 'null');
  } catch {
    return null;
  }
}

export class Programs {
  constructor(storage = globalThis.localStorage) {
    this.storage = storage;
    this.programs = [];
    this.activeId = null;
    this.nextId = 1;
    this.timer = 0;
    this.onConflict = () => {};  // a save found the program saved by another tab meanwhile
    this.tab = randomToken();
    this.saves = 0;
  }

  // True when saved work came back.
  load() {
    this.migrate();
    const found = [];
    for (const key of this.keys()) {
      const saved = parse(this.storage.getItem(key));
      const fields = recordFields(saved);
      if (fields) found.push({ key, fields, created: Number(saved.created) || 0, rev: saved.rev ?? null });
    }
    found.sort((a, b) => a.created - b.created || (a.key < b.key ? -1 : 1));
    for (const { key, fields, created, rev } of found) this.track({ ...fields, key, created, rev });
    const active = this.programs.find((p) => p.key === this.read(kActiveKey)) || this.programs[0];
    if (active) this.activeId = active.id;
    return this.programs.length > 0;
  }

  keys() {
    const keys = [];
    for (let k = 0; k < this.storage.length; k++) {
      const key = this.storage.key(k);
      if (key && key.startsWith(kProgramKeyPrefix)) keys.push(key);
    }
    return keys;
  }

  // The stores of earlier versions become one key per program; the old key
  // goes only once every program is written under its own.
  migrate() {
    const all = parse(this.storage.getItem(kAllProgramsKey));
    if (all && Array.isArray(all.programs)) {
      // By the old list's index (the active one's): null where it held no
      // program, false where the storage refused it.
      const keys = all.programs.map((saved, k) => {
        const fields = recordFields(saved);
        if (!fields) return null;
        const key = this.newKey();
        return this.write(key, { ...fields, created: k + 1 }) ? key : false;
      });
      if (keys.every((key) => key !== false)) {
        const active = keys[Number(all.active) || 0];
        if (active) this.storage.setItem(kActiveKey, JSON.stringify(active));
        this.storage.removeItem(kAllProgramsKey);
      }
    }
    const old = parse(this.storage.getItem(kOldStoreKey));
    const files = validFiles(old && old.files);
    if (files.length && this.write(this.newKey(), { name: 'My program', files, stdin: typeof old.stdin === 'string' ? old.stdin : '', created: 0 })) {
      this.storage.removeItem(kOldStoreKey);
    }
  }

  newKey() { return kProgramKeyPrefix + randomToken(); }

  read(key) { return parse(this.storage.getItem(key)); }

  // Writes a record; its rev, or null when the storage refused it (full).
  write(key, fields) {
    const rev = `${this.tab}.${++this.saves}`;
    const record = {
      name: fields.name, stdin: fields.stdin, exercise: fields.exercise ?? null, check: fields.check ?? null,
      files: fields.files.filter((f) => f.text !== null).map((f) => [f.name, f.text]),
      created: fields.created, rev,
    };
    try {
      this.storage.setItem(key, JSON.stringify(record));
      return rev;
    } catch {
      return null;
    }
  }

  // A program of this page: key and rev are those of its stored record
  // (rev null until first saved); dirty: changed here since.
  track({ name, files, stdin = '', exercise = null, check = null, key = this.newKey(), created = Date.now(), rev = null }) {
    const program = { id: this.nextId++, key, created, rev, dirty: false, conflict: null,
      name, files: distinct(copyFiles(files)), current: 0, stdin, exercise, check };
    this.programs.push(program);
    return program;
  }

  add(fields) {
    const program = this.track({ ...fields, name: this.freeName(fields.name) });
    this.select(program.id);
    // Saved at once: a tab opened next finds it.
    this.store(program);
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

  byKey(key) {
    return this.programs.find((p) => p.key === key) || null;
  }

  select(id) {
    const p = this.programs.find((q) => q.id === id);
    if (!p) return;
    this.activeId = id;
    try {
      this.storage.setItem(kActiveKey, JSON.stringify(p.key));
    } catch { /* the choice is this visit's only */ }
  }

  rename(program, name) {
    const trimmed = name.trim();
    if (!trimmed) return 'a program needs a name';
    program.name = this.freeName(trimmed, program);
    this.save(program);
    return null;
  }

  remove(program) {
    if (this.drop(program)) this.storage.removeItem(program.key);
  }

  // Leaves the program out of this page's list; the one before it becomes
  // the active one if it was.
  drop(program) {
    const at = this.programs.indexOf(program);
    if (at < 0) return false;
    this.programs.splice(at, 1);
    const next = this.programs[Math.max(0, at - 1)];
    if (this.activeId === program.id) this.activeId = next ? next.id : null;
    return true;
  }

  // Replaces the files and input of a program; returns the undo.
  replace(program, files, stdin) {
    const before = { files: program.files, current: program.current, stdin: program.stdin };
    program.files = distinct(copyFiles(files));
    program.current = 0;
    program.stdin = stdin;
    this.save(program);
    return () => {
      Object.assign(program, before);
      this.save(program);
    };
  }

  setFiles(program, files, current) {
    program.files = distinct(files);
    program.current = Math.max(0, Math.min(current, program.files.length - 1));
    this.save(program);
  }

  // The program changed here: saved shortly, unless another tab saved it
  // meanwhile (then the learner chooses first).
  save(program = this.active()) {
    if (program) program.dirty = true;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.saveNow(), kSaveDelayMs);
  }

  // closing: the page goes away and cannot ask; a program another tab saved
  // meanwhile is kept as a copy of its own.
  saveNow(closing = false) {
    clearTimeout(this.timer);
    for (const p of this.programs.filter((q) => q.dirty)) {
      const stored = this.read(p.key);
      const theirs = p.rev !== null && stored && stored.rev !== p.rev ? recordFields(stored) : null;
      const found = theirs && !p.conflict;
      if (theirs) p.conflict = { ...theirs, rev: stored.rev };
      if (p.conflict && closing) this.keepAsCopy(p);
      else if (found) this.onConflict(p);
      else if (!p.conflict) this.store(p);
    }
  }

  store(p) {
    const rev = this.write(p.key, p);
    if (rev) Object.assign(p, { rev, dirty: false });
  }

  keepAsCopy(p) {
    const key = this.newKey();
    this.write(key, { ...p, name: `${p.name} (kept from a closed tab)`, created: Date.now() });
  }

  // Another tab changed the storage at key (newValue null: removed it). The
  // change is taken where this tab has no unsaved change to that program;
  // otherwise the program waits for the learner's choice (its conflict).
  // Says what happened: { kind: 'added' | 'changed' | 'removed' | 'conflict'
  // | 'none', program }.
  taken(key, newValue) {
    if (!key || !key.startsWith(kProgramKeyPrefix)) return { kind: 'none', program: null };
    const mine = this.byKey(key);
    const saved = parse(newValue);
    const fields = recordFields(saved);
    if (!mine) {
      if (!fields) return { kind: 'none', program: null };
      return { kind: 'added', program: this.track({ ...fields, key, created: Number(saved.created) || Date.now(), rev: saved.rev }) };
    }
    if (fields && saved.rev === mine.rev) return { kind: 'none', program: mine };
    if (mine.dirty) {
      mine.conflict = fields ? { ...fields, rev: saved.rev } : { removed: true };
      return { kind: 'conflict', program: mine };
    }
    if (!fields) {
      this.drop(mine);
      return { kind: 'removed', program: mine };
    }
    this.takeIn(mine, fields, saved.rev);
    return { kind: 'changed', program: mine };
  }

  takeIn(p, fields, rev) {
    const binary = p.files.filter((f) => f.text === null && !fields.files.some((g) => g.name === f.name));
    const shown = p.files[p.current]?.name;
    Object.assign(p, { ...fields, files: [...fields.files, ...binary], rev, dirty: false, conflict: null });
    p.current = Math.max(0, p.files.findIndex((f) => f.name === shown));
  }

  // The learner's choice for a program changed in two tabs: 'mine' keeps
  // this tab's version, 'theirs' takes the other tab's, 'both' keeps this
  // tab's under the program and the other's as a program of its own (the
  // copy, returned).
  resolve(program, choice) {
    const theirs = program.conflict;
    if (!theirs) return null;
    program.conflict = null;
    if (choice === 'theirs' && theirs.removed) {
      this.drop(program);
      return null;
    }
    if (choice === 'theirs') {
      this.takeIn(program, theirs, theirs.rev);
      return null;
    }
    const copy = choice === 'both' && !theirs.removed
      ? this.track({ ...theirs, name: this.freeName(`${theirs.name} (from another tab)`), created: Date.now() })
      : null;
    if (copy) this.store(copy);
    // Saved over the other version (or again after its removal), as chosen.
    program.rev = theirs.rev ?? null;
    this.store(program);
    return copy;
  }
}
