// A zip archive of a program's files, written here so that the page needs
// no package for it: each file stored as it is (no compression, which text
// this small hardly needs), with its CRC-32 and its name in UTF-8, and the
// central directory after them, as every unzip tool and system reads.

const kCrcTable = Uint32Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

export function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = kCrcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The time and date fields of an entry, in the format's local time.
function dosTime(date) {
  const time = (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
  const day = ((Math.max(date.getFullYear(), 1980) - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
  return [time, day];
}

// The fields of a header, little-endian: [[value, bytes]], then the name.
function header(fields, name) {
  const size = fields.reduce((n, [, bytes]) => n + bytes, 0);
  const out = new Uint8Array(size + name.length);
  const view = new DataView(out.buffer);
  let at = 0;
  for (const [value, bytes] of fields) {
    if (bytes === 4) view.setUint32(at, value, true);
    else view.setUint16(at, value, true);
    at += bytes;
  }
  out.set(name, at);
  return out;
}

// files: [[name, bytes]]; the archive's bytes. Each file and the whole stay
// far below the format's 4 GB, as the page's storage does.
export function zipFiles(files, date = new Date()) {
  const [time, day] = dosTime(date);
  const kUtf8Names = 0x0800;
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, bytes] of files) {
    const nameBytes = new TextEncoder().encode(name);
    const crc = crc32(bytes);
    const common = [[20, 2], [kUtf8Names, 2], [0, 2], [time, 2], [day, 2], [crc, 4], [bytes.length, 4], [bytes.length, 4], [nameBytes.length, 2], [0, 2]];
    const local = header([[0x04034b50, 4], ...common], nameBytes);
    central.push(header([[0x02014b50, 4], [20, 2], ...common, [0, 2], [0, 2], [0, 2], [0, 4], [offset, 4]], nameBytes));
    parts.push(local, bytes);
    offset += local.length + bytes.length;
  }
  const directory = central.reduce((n, c) => n + c.length, 0);
  const end = header([[0x06054b50, 4], [0, 2], [0, 2], [files.length, 2], [files.length, 2], [directory, 4], [offset, 4], [0, 2]], new Uint8Array(0));
  const all = [...parts, ...central, end];
  const out = new Uint8Array(all.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of all) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
