// Runs fernc or fernvm once, as on a command line, in a fresh instance of
// its WebAssembly module: every run starts from a clean process state (the
// programs keep globals, and exit with std::exit). The compiled module is
// shared, so an instance costs milliseconds. Used by the page's worker and
// by the tests under node.

// How often a running program's output is passed on while it runs.
const STREAM_INTERVAL_MS = 50;

// Collects bytes written to a stream; with a listener, also passes them on
// while the program runs, at line ends or every few kilobytes, at most
// every STREAM_INTERVAL_MS.
class ByteSink {
  constructor(listener = null) {
    this.chunks = [];
    this.current = [];
    this.listener = listener;
    this.unsent = [];
    this.sentAt = 0;
  }
  put(byte) {
    if (byte === null) return;
    this.current.push(byte & 0xff);
    if (this.current.length >= 65536) this.flush();
    if (!this.listener) return;
    this.unsent.push(byte & 0xff);
    if ((byte === 10 || this.unsent.length >= 4096) && performance.now() - this.sentAt >= STREAM_INTERVAL_MS) {
      this.listener(Uint8Array.from(this.unsent));
      this.unsent = [];
      this.sentAt = performance.now();
    }
  }
  flush() {
    if (this.current.length) this.chunks.push(Uint8Array.from(this.current));
    this.current = [];
  }
  bytes() {
    this.flush();
    const size = this.chunks.reduce((n, c) => n + c.length, 0);
    const out = new Uint8Array(size);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  }
}

// Standard input from bytes: one byte per call, then end of file.
function byteSource(bytes) {
  let at = 0;
  return () => (at < bytes.length ? bytes[at++] : null);
}

const encoder = new TextEncoder();
const asBytes = (data) => (typeof data === 'string' ? encoder.encode(data) : data ?? new Uint8Array());

// factory: the module's ES export (createFernc, createFernvm); wasmModule:
// its compiled WebAssembly.Module. args: the command line after the program
// name; files: {path: text or bytes} written first; stdin: text or bytes;
// outputs: paths of files to read back after the run. onOutput: called with
// pieces of standard output (bytes) while the program runs. Resolves to
// {status, stdout, stderr, outputs} with the streams as bytes and outputs
// as {path: text} for those the run wrote. A trap
// (the engine's stack exhausted, say) is reported as status -1 with its text
// in `trap`.
export async function runProgram(factory, wasmModule, { program, args = [], files = {}, stdin = '', outputs = [] }, onOutput = null) {
  const out = new ByteSink(onOutput);
  const err = new ByteSink();
  let exitStatus = null;
  const module = await factory({
    thisProgram: program,
    noInitialRun: true,
    locateFile: (path) => path, // never fetched: the module is given
    print: () => {},
    printErr: () => {},
    quit: (status, toThrow) => {
      throw toThrow;
    },
    onExit: (status) => {
      exitStatus = status;
    },
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasmModule, imports).then((instance) => receive(instance, wasmModule));
      return {};
    },
    preRun: [
      (m) => {
        m.FS.init(byteSource(asBytes(stdin)), (b) => out.put(b), (b) => err.put(b));
        for (const [path, data] of Object.entries(files)) m.FS.writeFile(path, asBytes(data));
      },
    ],
  });
  let trap = null;
  try {
    const returned = module.callMain(args);
    if (exitStatus === null && typeof returned === 'number') exitStatus = returned;
  } catch (e) {
    if (e && typeof e === 'object' && e.name === 'ExitStatus') exitStatus = e.status;
    else trap = String(e && e.message ? e.message : e);
  }
  const written = {};
  for (const path of outputs) {
    if (module.FS.analyzePath(path).exists) written[path] = module.FS.readFile(path, { encoding: 'utf8' });
  }
  return { status: trap === null ? exitStatus ?? 0 : -1, stdout: out.bytes(), stderr: err.bytes(), trap, outputs: written };
}
