// The program in a link: the files, the name of the main file and the
// prepared input, as JSON in the URL's fragment (never sent to a server).
// Compressed ("#z=") where the browser can, plain ("#j=") otherwise; both are
// base64url. Opening a link only fills the editor.

const toBase64Url = (bytes) => {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
};

const fromBase64Url = (text) => {
  const bin = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return bytes;
};

async function pipe(bytes, stream) {
  const out = new Response(new Blob([bytes]).stream().pipeThrough(stream));
  return new Uint8Array(await out.arrayBuffer());
}

const kMaxFragment = 2_000_000;

// Why a file name cannot be used, or null. Names are relative paths inside
// the program's folder ("lib/console.tam"), as the program's includes and
// file operations name them.
export function fileNameProblem(name) {
  if (typeof name !== 'string' || !name) return 'a file needs a name';
  if (name.length > 200) return 'that name is too long';
  if (/[\x00-\x1f\x7f\\]/.test(name)) return 'a name cannot hold control characters or a backslash';
  if (name.startsWith('/')) return 'a name is relative to the program\'s folder';
  if (name.split('/').some((part) => part === '' || part === '.' || part === '..')) return 'a name cannot hold an empty part, "." or ".."';
  return null;
}

// program: { main, files: [[name, text], ...], stdin }
export async function encodeProgram(program) {
  const json = new TextEncoder().encode(JSON.stringify({ v: 1, ...program }));
  if (typeof CompressionStream === 'function') {
    return '#z=' + toBase64Url(await pipe(json, new CompressionStream('deflate-raw')));
  }
  return '#j=' + toBase64Url(json);
}

// Throws an Error with a message for the learner when the link is damaged.
export async function decodeProgram(fragment) {
  const m = /^#([zj])=([A-Za-z0-9_-]*)$/.exec(fragment);
  if (!m) throw new Error('this link holds no program');
  if (m[2].length > kMaxFragment) throw new Error('this link is too long');
  let bytes;
  try {
    bytes = fromBase64Url(m[2]);
    if (m[1] === 'z') bytes = await pipe(bytes, new DecompressionStream('deflate-raw'));
  } catch {
    throw new Error('this link is damaged (cut short when copied?)');
  }
  let data;
  try {
    data = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
  } catch {
    throw new Error('this link is damaged');
  }
  const files = Array.isArray(data.files) ? data.files : [];
  const valid = files.length > 0 && files.every((f) => Array.isArray(f) && !fileNameProblem(f[0]) && typeof f[1] === 'string');
  if (!valid) throw new Error('this link holds no files');
  const main = typeof data.main === 'string' && files.some((f) => f[0] === data.main) ? data.main : files[0][0];
  return { main, files, stdin: typeof data.stdin === 'string' ? data.stdin : '' };
}
