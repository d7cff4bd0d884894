// The learner's programs in the browser's storage, under node: each program
// under a key of its own, the stores of earlier versions taken over, and two
// tabs sharing one storage, whose changes reach each other as the storage
// event brings them (held back here until delivered, as a busy tab would).
// Nothing is overwritten that the other tab changed: the learner chooses.
import test from 'node:test';
import assert from 'node:assert/strict';
import { Programs, kProgramKeyPrefix } from '../files.mjs';
import { zipFiles, crc32 } from '../zip.mjs';
import { spawnSync } from 'node:child_process';

// One origin's storage, seen by several tabs; a tab's writes are events for
// the others, queued until deliver().
class SharedStorage {
  constructor() {
    this.map = new Map();
    this.tabs = [];
    this.full = false;
  }

  tab() {
    const shared = this;
    const view = {
      get length() { return shared.map.size; },
      key: (k) => [...shared.map.keys()][k] ?? null,
      getItem: (k) => shared.map.get(k) ?? null,
      setItem(k, v) {
        if (shared.full) throw new Error('QuotaExceededError');
        shared.map.set(k, String(v));
        shared.tell(view, k, String(v));
      },
      removeItem(k) {
        shared.map.delete(k);
        shared.tell(view, k, null);
      },
    };
    const programs = new Programs(view);
    programs.events = [];
    this.tabs.push({ view, programs });
    return programs;
  }

  tell(from, key, value) {
    for (const t of this.tabs) if (t.view !== from) t.programs.events.push([key, value]);
  }

  programs() {
    return [...this.map].filter(([k]) => k.startsWith(kProgramKeyPrefix)).map(([, v]) => JSON.parse(v));
  }
}

// The events a tab has not taken yet: what each did.
const deliver = (tab) => tab.events.splice(0).map(([k, v]) => tab.taken(k, v)).filter((r) => r.kind !== 'none')
  .map((r) => [r.kind, r.program.name]);
const texts = (tab) => tab.programs.map((p) => [p.name, p.files[0].text]);
const edit = (tab, p, text) => {
  p.files[0].text = text;
  tab.save(p);
};
const file = (text) => [{ name: 'main.tam', text }];

// Tab A made the program, tab B opened after it: pa and pb are its two copies.
function twoTabsOnOneProgram() {
  const store = new SharedStorage();
  const a = store.tab();
  const b = store.tab();
  const pa = a.add({ name: 'Mine', files: file('v1') });
  b.load();
  return { store, a, b, pa, pb: b.byKey(pa.key) };
}

test('programs: one key each; the two stores of earlier versions taken over, and kept while the storage refuses', () => {
  const store = new SharedStorage();
  const full = store.tab();
  store.map.set('tamrel-playground-programs', JSON.stringify({ programs: [
    { name: 'First', files: [['a.tam', 'a'], ['../bad', 'x']], stdin: 'in' }, { name: 'Broken', files: [] },
    { name: 'Second', files: [['b.tam', 'b']], exercise: '03-sum', check: 'PASS' }], active: 2 }));
  store.map.set('tamrel-playground', JSON.stringify({ files: [['hello.tam', 'old']], stdin: '' }));
  store.full = true;
  assert.equal(full.load(), false);
  assert.ok(store.map.has('tamrel-playground-programs') && store.map.has('tamrel-playground'), 'nothing removed that was not written');
  store.full = false;
  const tab = store.tab();
  assert.equal(tab.load(), true);
  assert.deepEqual([...store.map.keys()].filter((k) => !k.startsWith(kProgramKeyPrefix)), ['tamrel-playground-active']);
  assert.deepEqual(tab.programs.map((p) => [p.name, p.files, p.stdin, p.exercise]), [
    ['My program', [{ name: 'hello.tam', text: 'old' }], '', null],
    ['First', [{ name: 'a.tam', text: 'a' }], 'in', null],
    ['Second', [{ name: 'b.tam', text: 'b' }], '', '03-sum']]);
  assert.equal(tab.active().name, 'Second', 'the program that was active still is');
  // Names, replacement and undo, as before.
  const added = tab.add({ name: 'First', files: file('c') });
  assert.equal(added.name, 'First 2');
  const undo = tab.replace(added, file('d'), 'x');
  undo();
  assert.deepEqual([added.files[0].text, added.stdin], ['c', '']);
  assert.equal(tab.rename(added, '  '), 'a program needs a name');
  tab.saveNow();
  const again = store.tab();
  again.load();
  assert.deepEqual(again.programs.map((p) => p.name), ['My program', 'First', 'Second', 'First 2']);
  assert.equal(again.active().name, 'First 2');
  again.remove(again.active());
  assert.equal(store.programs().length, 3);
});

test('two tabs: a change to another program, or to one this tab has not changed, comes in', () => {
  const store = new SharedStorage();
  const a = store.tab();
  const b = store.tab();
  const mine = a.add({ name: 'Mine', files: file('v1') });
  a.saveNow();
  b.load();
  a.events.length = 0;
  const other = b.add({ name: 'Other', files: file('o1') });
  edit(a, mine, 'v2');
  a.saveNow();
  b.saveNow();
  assert.deepEqual(deliver(b), [['changed', 'Mine']]);
  assert.deepEqual(deliver(a), [['added', 'Other']]);
  assert.deepEqual(texts(a), [['Mine', 'v2'], ['Other', 'o1']]);
  assert.deepEqual(texts(b), texts(a));
  // B changes what A brought in; A, with nothing unsaved, takes it.
  edit(b, b.byKey(mine.key), 'v3');
  b.saveNow();
  deliver(a);
  assert.equal(mine.files[0].text, 'v3');
  // A deletes; B had not changed it.
  a.remove(a.byKey(other.key));
  assert.deepEqual(deliver(b), [['removed', 'Other']]);
  assert.deepEqual(b.programs.map((p) => p.name), ['Mine']);
});

test('two tabs changing one program: the learner chooses, and keeping both loses neither', () => {
  const { store, a, b, pa, pb } = twoTabsOnOneProgram();
  edit(a, pa, 'from A');
  edit(b, pb, 'from B');
  a.saveNow();
  assert.deepEqual(deliver(b), [['conflict', 'Mine']]);
  b.saveNow();
  assert.equal(store.programs()[0].files[0][1], 'from A', 'B writes nothing while it asks');
  edit(b, pb, 'from B, more');
  b.saveNow();
  const copy = b.resolve(pb, 'both');
  b.saveNow();
  assert.deepEqual(texts(b), [['Mine', 'from B, more'], ['Mine (from another tab)', 'from A']]);
  assert.deepEqual(deliver(a).sort(), [['added', 'Mine (from another tab)'], ['changed', 'Mine']]);
  assert.deepEqual(texts(a).sort(), texts(b).sort());
  assert.equal(copy.name, 'Mine (from another tab)');
  assert.equal(store.programs().length, 2);

  // Take the other tab's; keep this tab's.
  for (const [choice, kept] of [['theirs', 'A again'], ['mine', 'B again']]) {
    edit(a, pa, 'A again');
    edit(b, pb, 'B again');
    a.saveNow();
    deliver(b);
    b.resolve(pb, choice);
    deliver(a);
    assert.deepEqual([pa.files[0].text, pb.files[0].text, store.programs().find((p) => p.name === 'Mine').files[0][1]], [kept, kept, kept], choice);
  }
});

test('two tabs: a save that meets the other tab\'s before its event, a tab that closes, a program deleted while changed', () => {
  const { store, a, b, pa, pb } = twoTabsOnOneProgram();
  const asked = [];
  b.onConflict = (p) => asked.push(p.name);
  edit(a, pa, 'from A');
  a.saveNow();
  edit(b, pb, 'from B');
  b.saveNow();  // before the event came
  assert.deepEqual(asked, ['Mine']);
  assert.equal(store.programs()[0].files[0][1], 'from A');
  // B closes before answering: its version is kept as a copy.
  b.saveNow(true);
  assert.deepEqual(store.programs().map((p) => [p.name, p.files[0][1]]).sort(),
    [['Mine (kept from a closed tab)', 'from B'], ['Mine', 'from A']]);

  // A program deleted in one tab while the other changes it comes back if kept.
  const c = store.tab();
  c.load();
  const pc = c.byKey(pa.key);
  edit(c, pc, 'from C');
  a.remove(pa);
  assert.deepEqual(deliver(c).filter(([k]) => k === 'conflict'), [['conflict', 'Mine']]);
  assert.equal(pc.conflict.removed, true);
  c.resolve(pc, 'mine');
  assert.ok(store.programs().some((p) => p.name === 'Mine' && p.files[0][1] === 'from C'));
});

test('zip: the files of a program, as unzip tools read them', () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  const files = [['main.tam', new TextEncoder().encode('rout main\n')], ['lib/größe.tam', new Uint8Array(70000).map((_, i) => i & 255)], ['empty.txt', new Uint8Array(0)]];
  const zip = zipFiles(files, new Date(2026, 0, 2, 3, 4, 6));
  const check = spawnSync('python3', ['-c', `
import sys, zipfile, io
z = zipfile.ZipFile(io.BytesIO(sys.stdin.buffer.read()))
assert z.testzip() is None
for i in z.infolist(): print(i.filename, i.file_size, i.date_time, sum(z.read(i)) % 9973)
`], { input: zip });
  assert.equal(check.stderr.toString(), '');
  const sum = (b) => b.reduce((n, x) => n + x, 0) % 9973;
  assert.equal(check.stdout.toString(), files.map(([n, b]) => `${n} ${b.length} (2026, 1, 2, 3, 4, 6) ${sum(b)}\n`).join(''));
});
