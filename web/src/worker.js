// The page's Web Worker: runs fernc or fernvm, both in WebAssembly, so that
// the page stays responsive. The page compiles the WebAssembly modules once
// and hands them over; the worker itself is inlined in the page's script.
// So a new worker (the page ends one that runs too long, and starts
// another) costs no network request.
import createFernc from '@wasm/fernc.mjs';
import createFernvm from '@wasm/fernvm.mjs';
import { runProgram } from './runner.js';

const factories = { fernc: createFernc, fernvm: createFernvm };
let modules = null;

self.onmessage = async ({ data }) => {
  if (data.modules) {
    modules = data.modules;
    return;
  }
  try {
    const started = performance.now();
    // Standard output is passed on as it comes, while the program runs.
    const partial = (bytes) => self.postMessage({ id: data.id, partial: bytes }, [bytes.buffer]);
    const result = await runProgram(factories[data.program], modules[data.program], data, partial);
    result.ms = performance.now() - started;
    self.postMessage({ id: data.id, result }, [result.stdout.buffer, result.stderr.buffer]);
  } catch (e) {
    self.postMessage({ id: data.id, error: String(e && e.message ? e.message : e) });
  }
};
