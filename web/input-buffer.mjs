// Line-by-line console input between the page and the worker that runs the
// program: a shared buffer whose first int32 is the state and second the
// length of the bytes that follow from byte 8. The worker waits on the state;
// the page fills the bytes and wakes it. Needs SharedArrayBuffer, which a
// browser offers only to a cross-origin isolated page.
const kWaiting = 0;
const kReady = 1;
const kEnded = 2;
const kHeader = 8;

export const kInputCapacity = 64 * 1024;

export function makeInputBuffer() {
  return new SharedArrayBuffer(kHeader + kInputCapacity);
}

// Page side. bytes.length <= kInputCapacity; a longer line goes in pieces,
// one per request.
export function giveInput(shared, bytes) {
  const control = new Int32Array(shared, 0, 2);
  new Uint8Array(shared, kHeader).set(bytes);
  control[1] = bytes.length;
  Atomics.store(control, 0, kReady);
  Atomics.notify(control, 0);
}

export function endInput(shared) {
  const control = new Int32Array(shared, 0, 2);
  Atomics.store(control, 0, kEnded);
  Atomics.notify(control, 0);
}

// Worker side: blocks until the page gives bytes (returned) or ends the
// input (null).
export function awaitInput(shared) {
  const control = new Int32Array(shared, 0, 2);
  Atomics.wait(control, 0, kWaiting);
  const bytes = Atomics.load(control, 0) === kEnded ? null : new Uint8Array(shared, kHeader, control[1]).slice();
  Atomics.store(control, 0, kWaiting);
  return bytes;
}
