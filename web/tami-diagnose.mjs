// The diagnostics of a program's files from the module's own entry (the
// diagnostics module, which runs the real lexer and compiler and never the
// program), on a fresh instance: one call per instance, as a run is. The
// worker of the page and the tests under node both ask through this.

import { instantiate } from './tami-run.mjs';

const encoder = new TextEncoder();
const kUtf16 = 16;  // columns as JavaScript strings count them

// A NUL-ended copy of the bytes in the instance's memory.
function cString(mod, bytes) {
  const at = mod._malloc(bytes.length + 1);
  mod.HEAPU8.set(bytes, at);
  mod.HEAPU8[at + bytes.length] = 0;
  return at;
}

// files: [[name, Uint8Array]], the program first. Resolves to the entry's
// result { reports, warnings, symbols }, or null where the module has no
// such entry (a build without the diagnostics).
export async function diagnoseFiles(createTami, wasm, files) {
  const mod = await instantiate(createTami, wasm, { print: () => {}, printErr: () => {} });
  if (typeof mod._tami_diagnostics_json !== 'function') return null;
  const names = files.map(([name]) => cString(mod, encoder.encode(name)));
  const texts = files.map(([, bytes]) => cString(mod, bytes));
  const table = (pointers) => {
    const at = mod._malloc(4 * pointers.length);
    mod.HEAP32.set(pointers, at / 4);
    return at;
  };
  const json = mod._tami_diagnostics_json(files.length, table(names), table(texts), kUtf16);
  let end = json;
  while (mod.HEAPU8[end] !== 0) end++;
  const text = new TextDecoder().decode(mod.HEAPU8.subarray(json, end));
  mod._tami_diagnostics_free(json);
  return JSON.parse(text);
}
