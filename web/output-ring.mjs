// Output from the worker to the page without a message per write, where the
// page is cross-origin isolated: a ring of bytes in a shared buffer. The
// worker appends records (the stream and the bytes of one write) and goes
// on; the page takes what is there several times a second, so output shows
// while the program computes, in the order the program wrote it. A full ring
// makes the worker wait for the page: output can never outrun the page by
// more than the ring holds.
//
// int32 [0]: bytes written since the start, [1]: bytes taken, then the ring
// (the page caps a run's output far below 2 GB, so the counts cannot wrap).
// A record: one int32 (the stream in the two top bits: 0 for the echo of
// input the program read, 1 output, 2 reports; the length below), then the
// bytes; records and their headers wrap around the end.
const kHeader = 8;
const kCapacity = 1 << 20;
const kStreamShift = 29;
const kLengthMask = (1 << kStreamShift) - 1;
const kMaxPiece = kCapacity / 4;

export function makeOutputRing() {
  return new SharedArrayBuffer(kHeader + kCapacity);
}

function copyIn(ring, at, bytes) {
  const first = Math.min(bytes.length, kCapacity - at);
  ring.set(bytes.subarray(0, first), at);
  ring.set(bytes.subarray(first), 0);
}

function copyOut(ring, at, length) {
  const out = new Uint8Array(length);
  const first = Math.min(length, kCapacity - at);
  out.set(ring.subarray(at, at + first));
  out.set(ring.subarray(0, length - first), first);
  return out;
}

function lengthBytes(n) {
  return new Uint8Array(new Int32Array([n]).buffer);
}

// Worker side: blocks while the ring has no room.
export function ringWrite(shared, fd, bytes) {
  const counts = new Int32Array(shared, 0, 2);
  const ring = new Uint8Array(shared, kHeader, kCapacity);
  for (let at = 0; at < bytes.length; at += kMaxPiece) {
    const piece = bytes.subarray(at, at + kMaxPiece);
    const need = 4 + piece.length;
    const written = Atomics.load(counts, 0);
    for (let taken = Atomics.load(counts, 1); kCapacity - (written - taken) < need; taken = Atomics.load(counts, 1)) {
      Atomics.wait(counts, 1, taken, 100);
    }
    copyIn(ring, written % kCapacity, lengthBytes(piece.length | (fd << kStreamShift)));
    copyIn(ring, (written + 4) % kCapacity, piece);
    Atomics.store(counts, 0, written + need);
  }
}

// Page side: hands each record to take(fd, bytes), in order, and frees its room.
export function ringDrain(shared, take) {
  const counts = new Int32Array(shared, 0, 2);
  const ring = new Uint8Array(shared, kHeader, kCapacity);
  const written = Atomics.load(counts, 0);
  let taken = Atomics.load(counts, 1);
  while (taken < written) {
    const head = new Int32Array(copyOut(ring, taken % kCapacity, 4).buffer)[0];
    const length = head & kLengthMask;
    take(head >>> kStreamShift, copyOut(ring, (taken + 4) % kCapacity, length));
    taken += 4 + length;
  }
  Atomics.store(counts, 1, taken);
  Atomics.notify(counts, 1);
}
