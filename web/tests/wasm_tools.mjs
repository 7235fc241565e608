// fernc and fernvm in WebAssembly behind a pipe, for test drivers in other
// languages: one JSON request per line on standard input,
//   {"program": "fernc" | "fernvm", "args": [...], "files": {name: base64}, "stdin": base64,
//    "outputs": [names of files to read back]}
// and one JSON answer per line on standard output,
//   {"status": n, "stdout": base64, "stderr": base64, "trap": text | null, "outputs": {name: text}}.
// Usage: node wasm_tools.mjs <directory of fernc.mjs, fernc.wasm, ...>
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

// The modules' code for node expects CommonJS names.
globalThis.require = createRequire(import.meta.url);
globalThis.__dirname = resolve(process.argv[2]);
const { runProgram } = await import('../src/runner.js');

const tools = {};
for (const name of ['fernc', 'fernvm']) {
  const dir = resolve(process.argv[2]);
  tools[name] = {
    factory: (await import(pathToFileURL(join(dir, `${name}.mjs`)).href)).default,
    module: await WebAssembly.compile(readFileSync(join(dir, `${name}.wasm`))),
  };
}

const b64 = (bytes) => Buffer.from(bytes).toString('base64');
const bytes = (text) => new Uint8Array(Buffer.from(text ?? '', 'base64'));

for await (const line of createInterface({ input: process.stdin, crlfDelay: Infinity })) {
  if (!line.trim()) continue;
  const request = JSON.parse(line);
  const files = Object.fromEntries(Object.entries(request.files ?? {}).map(([k, v]) => [k, bytes(v)]));
  const tool = tools[request.program];
  const result = await runProgram(tool.factory, tool.module, {
    program: request.program,
    args: request.args ?? [],
    files,
    stdin: bytes(request.stdin),
    outputs: request.outputs ?? [],
  });
  // Each instance registers handlers on the process; they would pile up.
  process.removeAllListeners('uncaughtException');
  process.removeAllListeners('unhandledRejection');
  process.stdout.write(`${JSON.stringify({ status: result.status, stdout: b64(result.stdout), stderr: b64(result.stderr), trap: result.trap, outputs: result.outputs })}\n`);
}
