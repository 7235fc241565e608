// Which line of the source each line of the assembly came from, as the
// compiler says it (fernc's --source-map in the WebAssembly build): the
// tree node that each instruction was generated from, for optimised code
// too.

// lines: for each line of the assembly, its source line (from 1; 0 for
// none). Returns asmToSource (source line from 0, or -1, per assembly
// line) and sourceToAsm (source line from 0 to its assembly lines).
export function mapAssembly(lines) {
  const asmToSource = lines.map((line) => line - 1);
  const sourceToAsm = new Map();
  asmToSource.forEach((s, k) => {
    if (s < 0) return;
    if (!sourceToAsm.has(s)) sourceToAsm.set(s, []);
    sourceToAsm.get(s).push(k);
  });
  return { asmToSource, sourceToAsm };
}
