// Starts fernls, the Fern language server, for the Fern files that VS Code
// opens; the highlighting and the language configuration need no code.
'use strict';
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function activate(context) {
  const settings = vscode.workspace.getConfiguration('fern.server');
  if (!settings.get('enable', true)) {
    return;
  }
  const serverOptions = {
    command: settings.get('path', 'fernls'),
    transport: TransportKind.stdio,
  };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'fern' },
      { scheme: 'untitled', language: 'fern' },
    ],
  };
  client = new LanguageClient('fernls', 'Fern language server', serverOptions, clientOptions);
  context.subscriptions.push(client);
  client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
