// The compiler and the machine as the page uses them: each in a worker of
// its own, so that stopping a program (which ends its worker) leaves the
// compiler alone.
import FernWorker from './worker.js?worker&inline';
import ferncUrl from '@wasm/fernc.wasm?url';
import fernvmUrl from '@wasm/fernvm.wasm?url';

const decoder = new TextDecoder();

// Both modules are fetched and compiled once, when the page loads.
const modules = Promise.all([
  WebAssembly.compileStreaming(fetch(ferncUrl)),
  WebAssembly.compileStreaming(fetch(fernvmUrl)),
]).then(([fernc, fernvm]) => ({ fernc, fernvm }));

export class ToolWorker {
  constructor() {
    this.nextId = 1;
    this.start();
  }

  async start() {
    this.worker = new FernWorker();
    this.waiting = new Map();
    this.worker.onmessage = ({ data }) => {
      const done = this.waiting.get(data.id);
      if (done && data.partial) {
        done.onOutput?.(done.partialDecoder.decode(data.partial, { stream: true }));
        return;
      }
      this.waiting.delete(data.id);
      if (!done) return;
      if (data.error) done.reject(new Error(data.error));
      else done.resolve(decode(data.result));
    };
    this.ready = modules.then((m) => this.worker.postMessage({ modules: m }));
  }

  // Runs a program: {program: 'fernc' | 'fernvm', args, files, stdin,
  // outputs}; onOutput gets its standard output as text while it runs.
  async run(request, onOutput = null) {
    await this.ready;
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, onOutput, partialDecoder: new TextDecoder() });
      this.worker.postMessage({ ...request, id });
    });
  }

  // Ends whatever runs now; what waits for it is told `reason`.
  restart(reason) {
    this.worker.terminate();
    for (const { reject } of this.waiting.values()) reject(new Stopped(reason));
    this.start();
  }
}

export class Stopped extends Error {}

function decode(result) {
  return { ...result, stdoutText: decoder.decode(result.stdout), stderrText: decoder.decode(result.stderr) };
}
