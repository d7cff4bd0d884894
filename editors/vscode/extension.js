// The Tamrel extension: colouring always, and the language server tamils
// (reports, warnings, hover, definitions, outline, completion) through the
// language client when the server can be found. Without it, colouring only.
// The debugger type `tamrel` runs the debug adapter tami-dap, found the same way.
'use strict';
const fs = require('fs');
const path = require('path');

let client = null;

function isProgram(file) {
  try {
    return fs.statSync(file).isFile();
  } catch (e) {
    return false;
  }
}

// The configured path, else the program installed with the extension
// (PREFIX/share/tami/vscode-tamrel beside PREFIX/bin), else the one on PATH.
function findProgram(program, configured, env = process.env) {
  if (configured) return isProgram(configured) ? configured : null;
  const names = process.platform === 'win32' ? [program + '.exe'] : [program];
  const folders = [path.join(__dirname, '..', '..', '..', 'bin'), path.join(__dirname, '..')];
  folders.push(...(env.PATH || '').split(path.delimiter).filter(Boolean));
  for (const folder of folders)
    for (const name of names) if (isProgram(path.join(folder, name))) return path.join(folder, name);
  return null;
}

function findServer(configured, env = process.env) {
  return findProgram('tamils', configured, env);
}

function findAdapter(configured, env = process.env) {
  return findProgram('tami-dap', configured, env);
}

// The debugger: the adapter speaks the protocol over its standard streams.
function registerDebugger(vscode, context) {
  const factory = {
    createDebugAdapterDescriptor() {
      const adapter = findAdapter(vscode.workspace.getConfiguration('tamrel').get('debugger.path'));
      if (!adapter) {
        vscode.window.showErrorMessage('The Tamrel debugger needs tami-dap: install tami, or set tamrel.debugger.path.');
        return undefined;
      }
      return new vscode.DebugAdapterExecutable(adapter, []);
    },
  };
  context.subscriptions.push(vscode.debug.registerDebugAdapterDescriptorFactory('tamrel', factory));
  return factory;
}

function activate(context) {
  const vscode = require('vscode');
  const debuggerFactory = registerDebugger(vscode, context);
  const configured = vscode.workspace.getConfiguration('tamrel').get('server.path');
  const server = findServer(configured);
  if (!server) return { server: null, client: null, debuggerFactory };
  const { LanguageClient } = require('vscode-languageclient/node');
  client = new LanguageClient(
    'tamrel',
    'Tamrel',
    { command: server, args: [] },
    { documentSelector: [{ scheme: 'file', language: 'tamrel' }] },
  );
  context.subscriptions.push(client.start());
  return { server, client, debuggerFactory };
}

function deactivate() {
  const stopping = client ? client.stop() : undefined;
  client = null;
  return stopping;
}

module.exports = { activate, deactivate, findServer, findAdapter };
