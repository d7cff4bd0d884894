// The VS Code extension's client side under node, against the real server:
// the protocol through vscode-jsonrpc (from the extension's own node_modules),
// and activate() with a stand-in for the `vscode` module: it starts the
// server when there is one and falls back to colouring when there is none.
// node vscode_client_test.js EXTENSION_DIR TAMILS
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const [extensionDir, tamils] = process.argv.slice(2).map((p) => path.resolve(p));
const rpc = require(path.join(extensionDir, 'node_modules', 'vscode-jsonrpc', 'node'));

async function protocol() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tami-vscode-'));
  const file = path.join(dir, 'prog.tam');
  const uri = 'file://' + file;
  const server = cp.spawn(tamils, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const conn = rpc.createMessageConnection(new rpc.StreamMessageReader(server.stdout), new rpc.StreamMessageWriter(server.stdin));
  const published = new Promise((resolve) => conn.onNotification('textDocument/publishDiagnostics', resolve));
  conn.listen();
  const init = await conn.sendRequest('initialize', { processId: process.pid, rootUri: null, capabilities: {} });
  assert.strictEqual(init.capabilities.hoverProvider, true);
  conn.sendNotification('initialized', {});
  conn.sendNotification('textDocument/didOpen', {
    textDocument: { uri, languageId: 'tamrel', version: 1, text: 'rout main\n  def count: int <- 3000000000\n  _prim_cout cuont\n' },
  });
  const { diagnostics } = await published;
  const summary = diagnostics.map((d) => [d.code, d.severity, d.range.start.line, d.range.start.character]);
  assert.deepStrictEqual(summary, [['F02', 1, 2, 13], ['int-out-of-range', 2, 1, 20]]);
  assert.match(diagnostics[0].message, /did you mean count \(variable, prog.tam:2\)\?/);
  const hover = await conn.sendRequest('textDocument/hover', { textDocument: { uri }, position: { line: 1, character: 6 } });
  assert.match(hover.contents.value, /\*\*count\*\*: variable of type `int`/);
  const symbols = await conn.sendRequest('textDocument/documentSymbol', { textDocument: { uri } });
  assert.deepStrictEqual(symbols.map((s) => s.name), ['main']);
  await assert.rejects(conn.sendRequest('no/such'), (e) => e.code === -32601);
  await conn.sendRequest('shutdown');
  conn.sendNotification('exit');
  const status = await new Promise((resolve) => server.on('exit', resolve));
  assert.strictEqual(status, 0);
  conn.dispose();
}

// A stand-in for the editor's API: every member the client touches exists,
// calls are no-ops that return further stand-ins, and events never fire.
function standIn(name, config) {
  const handler = {
    get(target, key) {
      if (key === 'then') return undefined;  // not a promise
      if (key === Symbol.toPrimitive) return () => name;
      if (key === Symbol.iterator) return function* () {};
      const fixed = {
        'vscode.version': '1.60.0',
        'vscode.workspace.getConfiguration': () => ({ get: (k, dflt) => (k in config ? config[k] : dflt), has: () => false }),
        'vscode.workspace.workspaceFolders': [],
        'vscode.workspace.textDocuments': [],
        'vscode.window.visibleTextEditors': [],
      };
      if (name + '.' + String(key) in fixed) return fixed[name + '.' + String(key)];
      if (!(key in target)) target[key] = standIn(name + '.' + String(key), config);
      return target[key];
    },
    apply() {
      return standIn(name + '()', config);
    },
    construct() {
      return standIn(name + '()', config);
    },
  };
  return new Proxy(function () {}, handler);
}

async function activation(serverPath, expectStart) {
  const config = { 'server.path': serverPath };
  const vscode = standIn('vscode', config);
  const resolve = Module._resolveFilename;
  Module._resolveFilename = function (request, ...rest) {
    return request === 'vscode' ? 'vscode' : resolve.call(this, request, ...rest);
  };
  require.cache.vscode = { id: 'vscode', filename: 'vscode', loaded: true, exports: vscode };
  const extensionPath = path.join(extensionDir, 'extension.js');
  delete require.cache[require.resolve(extensionPath)];
  const extension = require(extensionPath);
  const context = { subscriptions: [] };
  const result = extension.activate(context);
  if (!expectStart) {
    assert.strictEqual(result.client, null, 'no server: colouring only');
    assert.strictEqual(context.subscriptions.length, 0);
  } else {
    assert.strictEqual(result.server, serverPath);
    assert.ok(result.client, 'a client was made');
    await result.client.onReady();  // the server answered initialize
    assert.ok(result.client.initializeResult.capabilities.definitionProvider);
    await extension.deactivate();
  }
  Module._resolveFilename = resolve;
}

(async () => {
  await protocol();
  console.log('ok: the protocol through vscode-jsonrpc');
  await activation(path.join(os.tmpdir(), 'no-such-tamils'), false);
  console.log('ok: activate() without a server colours only');
  await activation(tamils, true);
  console.log('ok: activate() starts the server through the language client');
  process.exit(0);
})().catch((e) => {
  console.error('FAILED:', e);
  process.exit(1);
});
