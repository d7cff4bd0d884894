// The diagnostics of a program's files from the module's own entry (the
// diagnostics module, which runs the real lexer and compiler and never the
// program), on a fresh instance: one call per instance, as a run is. The
// worker of the page and the tests under node both ask through this; the
// helpers that call a C entry of the module serve the exercises' verdict too.

import { instantiate as instantiateEngine, onOwnStack } from './tami-run.mjs';

const encoder = new TextEncoder();
const kUtf16 = 16;  // columns as JavaScript strings count them

// An instance of the module whose C entries are called, with no program run:
// what it would print goes nowhere.
export function instantiate(createTami, wasm) {
  return instantiateEngine(createTami, wasm, { print: () => {}, printErr: () => {} });
}

// A NUL-ended copy of the bytes in the instance's memory.
export function cString(mod, bytes) {
  const at = mod._malloc(bytes.length + 1);
  mod.HEAPU8.set(bytes, at);
  mod.HEAPU8[at + bytes.length] = 0;
  return at;
}

// A table of 32-bit numbers (pointers, lengths) in the instance's memory.
export function cTable(mod, numbers) {
  const at = mod._malloc(4 * Math.max(numbers.length, 1));
  mod.HEAP32.set(numbers, at / 4);
  return at;
}

// The JSON text an entry returned at `at`, parsed, and given back to `free`.
export function takeJson(mod, at, free) {
  let end = at;
  while (mod.HEAPU8[end] !== 0) end++;
  const text = new TextDecoder().decode(mod.HEAPU8.subarray(at, end));
  free(at);
  return JSON.parse(text);
}

// files: [[name, Uint8Array]], the program first. Resolves to the entry's
// result { reports, warnings, symbols }, or null where the module has no
// such entry (a build without the diagnostics).
export async function diagnoseFiles(createTami, wasm, files) {
  const mod = await instantiate(createTami, wasm);
  if (typeof mod._tami_diagnostics_json !== 'function') return null;
  const names = files.map(([name]) => cString(mod, encoder.encode(name)));
  const texts = files.map(([, bytes]) => cString(mod, bytes));
  // The compile recurses as deep as a run's does (onOwnStack).
  const diagnose = onOwnStack(mod, 'tami_diagnostics_json');
  const json = await diagnose(files.length, cTable(mod, names), cTable(mod, texts), kUtf16);
  return takeJson(mod, json, mod._tami_diagnostics_free);
}
