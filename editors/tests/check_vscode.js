// Checks the VS Code extension folder: the manifest's contributions name
// files that exist, the grammar's scope is the one contributed, the JSON
// files parse, and extension.js is valid JavaScript that starts fernls.
'use strict';
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');

const folder = path.join(__dirname, '..', 'vscode');
const failures = [];
let checks = 0;

function check(condition, message) {
  checks += 1;
  if (!condition) failures.push(message);
}

function readJson(name) {
  const file = path.join(folder, name);
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch (e) {
    failures.push(`${name}: ${e.message}`);
    return {};
  }
}

const manifest = readJson('package.json');
const contributes = manifest.contributes || {};
const language = (contributes.languages || [])[0] || {};
const grammar = (contributes.grammars || [])[0] || {};

check(manifest.main && fs.existsSync(path.join(folder, manifest.main)), 'package.json: main names no file');
check((manifest.activationEvents || []).includes('onLanguage:fern'), 'package.json: not activated for Fern files');
check(language.id === 'fern', 'package.json: no language "fern"');
check((language.extensions || []).includes('.fern'), 'package.json: .fern files are not Fern');
check(language.configuration && fs.existsSync(path.join(folder, language.configuration)),
      'package.json: the language configuration names no file');
check(grammar.language === 'fern' && grammar.path && fs.existsSync(path.join(folder, grammar.path)),
      'package.json: the grammar names no file');
check(manifest.dependencies && manifest.dependencies['vscode-languageclient'],
      'package.json: no dependency on vscode-languageclient');

const configuration = language.configuration ? readJson(language.configuration) : {};
check(configuration.comments && configuration.comments.lineComment === '//', 'language configuration: no // comments');

const tmGrammar = grammar.path ? readJson(grammar.path) : {};
check(tmGrammar.scopeName === grammar.scopeName, 'grammar: its scopeName differs from the contributed one');

const lock = readJson('package-lock.json');
check(lock.packages && lock.packages['node_modules/vscode-languageclient'], 'package-lock.json: no vscode-languageclient');

const source = fs.readFileSync(path.join(folder, 'extension.js'), 'utf8');
try {
  execFileSync(process.execPath, ['--check', path.join(folder, 'extension.js')], { stdio: 'pipe' });
  checks += 1;
} catch (e) {
  failures.push('extension.js: ' + e.stderr.toString());
}
check(/'fernls'/.test(source) && /LanguageClient/.test(source), 'extension.js: does not start fernls');

for (const f of failures) console.error('FAIL: ' + f);
console.log(`vscode extension: ${checks - failures.length} passed, ${failures.length} failed`);
process.exit(failures.length ? 1 : 0);
