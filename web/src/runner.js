// Runs fernc or fernvm once, as on a command line, in a fresh instance of
// its WebAssembly module: every run starts from a clean process state (the
// programs keep globals, and exit with std::exit). The compiled module is
// shared, so an instance costs milliseconds. Used by the page's worker and
// by the tests under node.

// Collects bytes written to a stream.
class ByteSink {
  constructor() {
    this.chunks = [];
    this.current = [];
  }
  put(byte) {
    if (byte === null) return;
    this.current.push(byte & 0xff);
    if (this.current.length >= 65536) this.flush();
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
// name; files: {path: text or bytes} written first; stdin: text or bytes.
// Resolves to {status, stdout, stderr} with the streams as bytes. A trap
// (the engine's stack exhausted, say) is reported as status -1 with its text
// in `trap`.
export async function runProgram(factory, wasmModule, { program, args = [], files = {}, stdin = '' }) {
  const out = new ByteSink();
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
  return { status: trap === null ? exitStatus ?? 0 : -1, stdout: out.bytes(), stderr: err.bytes(), trap };
}
