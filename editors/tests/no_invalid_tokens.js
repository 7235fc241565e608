// The grammar must not mark anything in a valid program as invalid: every
// Fern file given (the examples of the repository and of the guide) is
// tokenised, and a token with an invalid.* scope is a failure.
// Usage: node no_invalid_tokens.js NODE_MODULES GRAMMAR FILE...
'use strict';
const fs = require('fs');
const path = require('path');

const [modulesArg, grammarPath, ...files] = process.argv.slice(2);
const modules = path.resolve(modulesArg);
const vsctm = require(path.join(modules, 'vscode-textmate'));
const oniguruma = require(path.join(modules, 'vscode-oniguruma'));

async function main() {
  const wasm = fs.readFileSync(path.join(modules, 'vscode-oniguruma', 'release', 'onig.wasm'));
  await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
  const registry = new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async () => vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath),
  });
  const grammar = await registry.loadGrammar('source.fern');
  const failures = [];
  for (const file of files) {
    let state = vsctm.INITIAL;
    fs.readFileSync(file, 'utf8').split('\n').forEach((line, i) => {
      const result = grammar.tokenizeLine(line, state);
      for (const token of result.tokens) {
        if (token.scopes.some((s) => s.startsWith('invalid'))) {
          failures.push(`${file}:${i + 1}:${token.startIndex + 1}: "${line.slice(token.startIndex, token.endIndex)}" is marked ${token.scopes.join(' ')}`);
        }
      }
      state = result.ruleStack;
    });
  }
  for (const f of failures) console.error('FAIL: ' + f);
  console.log(`grammar on valid programs: ${files.length} files, ${failures.length} invalid tokens`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
