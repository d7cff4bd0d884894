// A static file server for trying the page on this machine:
//   node web/serve.mjs build-web/site [PORT] [--no-isolation]
// It listens on 127.0.0.1 only. By default it sends the two headers that make
// the page cross-origin isolated, which line-by-line console input needs;
// --no-isolation leaves them out, as a plain static host would. Any static
// host serves the page as well: this script is a convenience, not a part of it.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
};

export const kIsolationHeaders = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
};

// Resolves with the listening server; port 0 picks a free one.
export function serve(root, { port = 0, isolate = true } = {}) {
  const base = path.resolve(root);
  const server = http.createServer((req, res) => {
    const headers = { 'Cache-Control': 'no-cache', 'X-Content-Type-Options': 'nosniff' };
    if (isolate) Object.assign(headers, kIsolationHeaders);
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, headers).end();
      return;
    }
    let rel;
    try {
      rel = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      res.writeHead(400, headers).end();
      return;
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.join(base, rel);
    if (file !== base && !file.startsWith(base + path.sep)) {
      res.writeHead(403, headers).end();
      return;
    }
    fs.readFile(file, (error, body) => {
      if (error) {
        res.writeHead(404, headers).end();
        return;
      }
      // Anything not listed (a .tam example, a data file) is plain text.
      headers['Content-Type'] = kTypes[path.extname(file)] || 'text/plain; charset=utf-8';
      res.writeHead(200, headers).end(req.method === 'HEAD' ? undefined : body);
    });
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const isolate = !args.includes('--no-isolation');
  const [root = 'build-web/site', port = '8080'] = args.filter((a) => !a.startsWith('--'));
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`serve: ${root}/index.html is missing: run \`make web\` first`);
    process.exit(1);
  }
  const server = await serve(root, { port: Number(port), isolate });
  const { port: bound } = server.address();
  console.log(`Serving ${root} at http://127.0.0.1:${bound}/` +
    (isolate ? ' (cross-origin isolated: line-by-line input)' : ' (not isolated: input up front)'));
  console.log('Stop with Ctrl-C.');
}
