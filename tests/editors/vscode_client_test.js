// The VS Code extension's client side under node, against the real server:
// the protocol through vscode-jsonrpc (from the extension's own node_modules),
// and activate() with a stand-in for the `vscode` module: it starts the
// server when there is one and falls back to colouring when there is none.
// With the debug adapter, a debugging session as VS Code drives one, and the
// extension's debugger type that starts the adapter.
// node vscode_client_test.js EXTENSION_DIR TAMILS [TAMI_DAP]
'use strict';
const assert = require('assert');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const [extensionDir, tamils, adapter] = process.argv.slice(2).map((p) => path.resolve(p));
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

// The debug adapter protocol as VS Code's client speaks it: framed JSON
// both ways, requests answered by seq, events collected.
function dapClient(command, cwd) {
  const child = cp.spawn(command, [], { stdio: ['pipe', 'pipe', 'inherit'], cwd });
  let buffer = Buffer.alloc(0);
  let seq = 0;
  const waiting = new Map();
  const events = [];
  const eventWaiters = [];
  child.stdout.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const head = buffer.indexOf('\r\n\r\n');
      if (head < 0) return;
      const length = Number(/Content-Length: (\d+)/i.exec(buffer.slice(0, head).toString())[1]);
      if (buffer.length < head + 4 + length) return;
      const message = JSON.parse(buffer.slice(head + 4, head + 4 + length).toString());
      buffer = buffer.slice(head + 4 + length);
      if (message.type === 'response') waiting.get(message.request_seq)(message);
      if (message.type === 'event') {
        events.push(message);
        for (const w of eventWaiters.splice(0)) w();
      }
    }
  });
  return {
    child,
    events,
    request(cmd, args = {}) {
      const body = JSON.stringify({ seq: ++seq, type: 'request', command: cmd, arguments: args });
      child.stdin.write(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
      return new Promise((resolve) => waiting.set(seq, resolve));
    },
    async event(name) {
      for (;;) {
        const k = events.findIndex((e) => e.event === name);
        if (k >= 0) return events.splice(k, 1)[0];
        await new Promise((resolve) => eventWaiters.push(resolve));
      }
    },
  };
}

async function debugSession() {
  const dir = path.join(__dirname, '..', 'dap');
  const program = path.join(dir, 'fact.tam');
  const dap = dapClient(adapter, dir);
  const init = await dap.request('initialize', { adapterID: 'tamrel', linesStartAt1: true, supportsRunInTerminalRequest: false });
  assert.ok(init.body.supportsConditionalBreakpoints && init.body.supportsStepBack);
  assert.ok((await dap.request('launch', { type: 'tamrel', request: 'launch', program, cwd: dir })).success);
  await dap.event('initialized');
  const set = await dap.request('setBreakpoints', { source: { path: program }, breakpoints: [{ line: 5, condition: 'n = 1', hitCondition: '2' }] });
  assert.deepStrictEqual(set.body.breakpoints.map((b) => [b.verified, b.line]), [[true, 5]]);
  await dap.request('configurationDone');
  const stop = await dap.event('stopped');
  assert.strictEqual(stop.body.reason, 'breakpoint');
  const trace = await dap.request('stackTrace', { threadId: 1, startFrame: 0, levels: 20 });
  assert.deepStrictEqual(trace.body.stackFrames.map((f) => [f.name, f.line]), [['fact', 5], ['fact', 6], ['main', 12]]);
  const scopes = await dap.request('scopes', { frameId: trace.body.stackFrames[1].id });
  const vars = await dap.request('variables', { variablesReference: scopes.body.scopes[0].variablesReference });
  assert.deepStrictEqual(vars.body.variables.map((v) => [v.name, v.value, v.type]), [['n', '2', 'int']]);
  await dap.request('setBreakpoints', { source: { path: program }, breakpoints: [] });
  await dap.request('continue', { threadId: 1 });
  await dap.event('terminated');
  const out = dap.events.filter((e) => e.event === 'output' && e.body.category === 'stdout').map((e) => e.body.output);
  assert.strictEqual(out.join(''), 'fact 1 = 1\nfact 2 = 2\nfact 3 = 6\nfact 4 = 24\ndone\n');
  await dap.request('disconnect');
  assert.strictEqual(await new Promise((resolve) => dap.child.on('exit', resolve)), 0);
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
        'vscode.debug.registerDebugAdapterDescriptorFactory': (type, factory) => {
          config.debuggers[type] = factory;
          return { dispose() {} };
        },
        'vscode.DebugAdapterExecutable': class {
          constructor(command, args) {
            Object.assign(this, { command, args });
          }
        },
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
  const config = { 'server.path': serverPath, 'debugger.path': adapter || '', debuggers: {} };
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
    assert.strictEqual(context.subscriptions.length, 1, 'the debugger type only');
    if (adapter) {
      const descriptor = config.debuggers.tamrel.createDebugAdapterDescriptor({ type: 'tamrel' });
      assert.strictEqual(descriptor.command, adapter, 'the debugger type starts the adapter');
    }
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
  if (adapter) {
    await debugSession();
    console.log('ok: a debugging session with the adapter');
  }
  await activation(path.join(os.tmpdir(), 'no-such-tamils'), false);
  console.log('ok: activate() without a server colours only');
  await activation(tamils, true);
  console.log('ok: activate() starts the server through the language client');
  process.exit(0);
})().catch((e) => {
  console.error('FAILED:', e);
  process.exit(1);
});
