// A recorded run, read from the engine's recording (src/trace/trace.cpp
// describes its layout) and the events the worker tagged with their step,
// with the questions the step-through view asks of it. Steps are counted
// from 0; the last one is the run's end. Per step only numbers are kept, in
// typed arrays; each variable keeps the steps at which it changed and the
// texts it changed to.

const kinds = ['global', 'parameter', 'local'];
export const kEndReasons = ['ended', 'step cap', 'trace full', 'stopped'];

class Reader {
  constructor(bytes) {
    this.bytes = bytes;
    this.at = 0;
    this.decoder = new TextDecoder();
  }

  number() {
    let v = 0;
    let scale = 1;
    for (;;) {
      if (this.at >= this.bytes.length) throw new Error('the recording ends early');
      const b = this.bytes[this.at++];
      v += (b & 0x7f) * scale;
      if (b < 0x80) return v;
      scale *= 128;
    }
  }

  text() {
    const n = this.number();
    const s = this.decoder.decode(this.bytes.subarray(this.at, this.at + n));
    this.at += n;
    return s;
  }
}

const kMagic = 'TMT1';

function readHead(r) {
  for (const c of kMagic) if (r.bytes[r.at++] !== c.charCodeAt(0)) throw new Error('not a step recording');
  const files = Array.from({ length: r.number() }, () => r.text());
  const routines = Array.from({ length: r.number() }, () => r.text());
  const vars = Array.from({ length: r.number() }, () => {
    const name = r.text();
    const kind = kinds[r.number()];
    const routine = r.number() - 1;
    const type = r.number();
    const defined = r.number();
    return { name, kind, routine, type, defined, steps: [], values: [] };
  });
  return { files, routines, vars, count: r.number() };
}

// The last index of sorted whose value is at most x, or -1.
function lastAtMost(sorted, x) {
  let lo = 0;
  let hi = sorted.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] <= x) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

export class Trace {
  // data: the recording; events: [[step, fd, bytes]]; files: [[step, name,
  // position, bytes or null]] (see step-record.mjs).
  constructor(data, events = [], files = []) {
    const r = new Reader(data);
    this.recorded = data.length;
    Object.assign(this, readHead(r));
    const n = this.count;
    this.file = new Int32Array(n);
    this.line = new Int32Array(n);
    this.routine = new Int32Array(n);
    this.top = new Int32Array(n);        // the frame being run, -1 for none
    this.sameFrame = new Int32Array(n);  // the frame's step before, -1 for its first
    // Frames: one per call, made when the call is first seen.
    this.frames = { routine: [], file: [], line: [], parent: [], depth: [], first: [] };
    // The steps that are a return: step -> { type, value } of the value given
    // back (type 0 and '' for none).
    this.returns = new Map();
    // The steps after a line that computed parts: step -> { values: [[the
    // instruction, its value]] in the order computed, left: the count the
    // recording had no room for }.
    this.parts = new Map();
    this.reason = null;
    this.readSteps(r);
    this.events = events;
    this.eventSteps = events.map((e) => e[0]);
    this.fileEvents = files;
    this.fileSteps = files.map((e) => e[0]);
  }

  readSteps(r) {
    let path = [];
    const lastOf = new Map();
    for (let s = 0; s < this.count; s++) {
      // The step after a return is in the caller.
      if (s > 0 && this.returns.has(s - 1)) path.pop();
      const flags = r.number();
      this.file[s] = r.number();
      this.line[s] = r.number();
      this.routine[s] = r.number() - 1;
      if (flags & 1) path = this.readStack(r, path, s);
      this.top[s] = path.length ? path[path.length - 1] : -1;
      this.sameFrame[s] = lastOf.has(this.top[s]) ? lastOf.get(this.top[s]) : -1;
      lastOf.set(this.top[s], s);
      for (let k = r.number(); k > 0; k--) {
        const v = this.vars[r.number()];
        const value = this.readValue(r);
        v.steps.push(s);
        v.values.push(value);
      }
      if (flags & 8) {
        const values = Array.from({ length: r.number() }, () => [r.number(), this.readValue(r)]);
        this.parts.set(s, { values, left: r.number() });
      }
      if (flags & 4) {
        const type = r.number();
        this.returns.set(s, { type, value: type ? this.readValue(r) : '' });
      }
      if (flags & 2) this.reason = kEndReasons[r.number()] ?? 'ended';
    }
  }

  readValue(r) {
    const value = r.text();
    const omitted = r.number();
    return omitted ? `${value}… (${omitted} more bytes)` : value;
  }

  // Changes path in place: a deep recursion must not copy it at every step.
  readStack(r, path, s) {
    const kept = path;
    kept.length = Math.min(kept.length, r.number());
    const f = this.frames;
    for (let k = r.number(); k > 0; k--) {
      f.routine.push(r.number() - 1);
      f.file.push(r.number());
      f.line.push(r.number());
      f.parent.push(kept.length ? kept[kept.length - 1] : -1);
      f.depth.push(kept.length + 1);
      f.first.push(s);
      kept.push(f.routine.length - 1);
    }
    return kept;
  }

  get last() { return this.count - 1; }
  isEnd(s) { return s === this.last && this.reason !== null; }
  // At a return step: the value the running call gives back, { type, value },
  // else undefined.
  returned(s) { return this.returns.get(s); }
  // What the code run between step s - 1 and step s computed: the parts of
  // the line just run at step s, { values, left }, else undefined.
  partsBefore(s) { return this.parts.get(s); }
  depth(s) { return this.top[s] < 0 ? 0 : this.frames.depth[this.top[s]]; }
  fileName(s) { return this.files[this.file[s]] ?? ''; }

  // The active calls at step s, the oldest first: { routine, file, line (where
  // it was called from), frame }.
  stack(s) {
    const out = [];
    for (let f = this.top[s]; f >= 0; f = this.frames.parent[f]) {
      out.push({
        frame: f,
        routine: this.routines[this.frames.routine[f]] ?? '?',
        file: this.files[this.frames.file[f]] ?? '',
        line: this.frames.line[f],
      });
    }
    return out.reverse();
  }

  // The step whose values a frame of step s shows: s for the frame being run;
  // for a caller, its last step before the call above it began.
  stepOfFrame(s, frame) {
    let child = this.top[s];
    if (child === frame) return s;
    while (child >= 0 && this.frames.parent[child] !== frame) child = this.frames.parent[child];
    return child < 0 ? s : this.frames.first[child] - 1;
  }

  value(v, s) {
    const k = lastAtMost(v.steps, s);
    return k < 0 ? null : v.values[k];
  }

  // A local is there from the line after its definition on.
  defined(v, s) { return v.kind !== 'local' || !v.defined || this.line[s] > v.defined; }

  // The variables frame (of step s; its own by default) sees: its routine's
  // parameters and locals, then the globals. changed: its value differs from
  // the one this frame saw at its step before, or it was not there then (a
  // frame's first step: it was set there).
  variables(s, frame = this.top[s]) {
    const at = this.stepOfFrame(s, frame);
    const routine = frame >= 0 ? this.frames.routine[frame] : this.routine[at];
    const before = frame === this.top[at] ? this.sameFrame[at] : -1;
    const out = [];
    for (const v of this.vars) {
      if ((v.kind !== 'global' && v.routine !== routine) || !this.defined(v, at)) continue;
      const value = this.value(v, at);
      if (value === null) continue;
      const changed = before >= 0
        ? !this.defined(v, before) || this.value(v, before) !== value
        : v.steps[lastAtMost(v.steps, at)] === at;
      out.push({ name: v.name, kind: v.kind, type: v.type, value, changed });
    }
    return out;
  }

  // What the program printed (fd 1), reported (2) and read (0) up to step s:
  // [[fd, bytes]], in order.
  io(s) {
    return this.events.slice(0, lastAtMost(this.eventSteps, s) + 1).map(([, fd, bytes]) => [fd, bytes]);
  }

  // The files the run wrote, as they were at step s: Map name -> bytes. A
  // file's room grows by doubling, so that a file written line by line is
  // rebuilt in time linear in its size.
  filesAt(s) {
    const room = new Map();
    for (const [, name, position, bytes] of this.fileEvents.slice(0, lastAtMost(this.fileSteps, s) + 1)) {
      const f = room.get(name) ?? { buffer: new Uint8Array(64), size: 0 };
      const size = bytes ? Math.max(f.size, position + bytes.length) : position;
      if (size > f.buffer.length) {
        const grown = new Uint8Array(Math.max(size, 2 * f.buffer.length));
        grown.set(f.buffer.subarray(0, f.size));
        f.buffer = grown;
      }
      if (size > f.size) f.buffer.fill(0, f.size, size);
      if (bytes) f.buffer.set(bytes, position);
      f.size = size;
      room.set(name, f);
    }
    return new Map([...room].map(([name, f]) => [name, f.buffer.slice(0, f.size)]));
  }

  // Movements: each gives the step to go to (s itself where there is none).
  next(s) { return Math.min(s + 1, this.last); }
  back(s) { return Math.max(s - 1, 0); }
  // The next step in this call or a caller: over the calls this line makes.
  over(s) { return this.find(s, (t) => this.depth(t) <= this.depth(s)); }
  // The next step in a caller: the rest of this call run.
  out(s) { return this.find(s, (t) => this.depth(t) < this.depth(s)); }
  // The next step that runs that line of that file (not a return from it).
  toLine(s, file, line) {
    return this.find(s, (t) => this.line[t] === line && this.fileName(t) === file && !this.returns.has(t), s);
  }

  find(s, wanted, otherwise = this.last) {
    for (let t = s + 1; t < this.count; t++) if (wanted(t)) return t;
    return otherwise;
  }
}
