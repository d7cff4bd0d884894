// The Tamrel extension: colouring always, and the language server tamils
// (reports, warnings, hover, definitions, outline, completion) through the
// language client when the server can be found. Without it, colouring only.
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

// The configured path, else the tamils installed with the extension
// (PREFIX/share/tami/vscode-tamrel beside PREFIX/bin), else tamils on PATH.
function findServer(configured, env = process.env) {
  if (configured) return isProgram(configured) ? configured : null;
  const names = process.platform === 'win32' ? ['tamils.exe'] : ['tamils'];
  const folders = [path.join(__dirname, '..', '..', '..', 'bin'), path.join(__dirname, '..')];
  folders.push(...(env.PATH || '').split(path.delimiter).filter(Boolean));
  for (const folder of folders)
    for (const name of names) if (isProgram(path.join(folder, name))) return path.join(folder, name);
  return null;
}

function activate(context) {
  const vscode = require('vscode');
  const configured = vscode.workspace.getConfiguration('tamrel').get('server.path');
  const server = findServer(configured);
  if (!server) return { server: null, client: null };
  const { LanguageClient } = require('vscode-languageclient/node');
  client = new LanguageClient(
    'tamrel',
    'Tamrel',
    { command: server, args: [] },
    { documentSelector: [{ scheme: 'file', language: 'tamrel' }] },
  );
  context.subscriptions.push(client.start());
  return { server, client };
}

function deactivate() {
  const stopping = client ? client.stop() : undefined;
  client = null;
  return stopping;
}

module.exports = { activate, deactivate, findServer };
