// Which lines of the source the lines of the assembly came from. The
// assembly names each function by a label (a nested function's label joins
// the names of the functions around it: "__main_f_g"), and -noopt quotes
// the statement that each run of instructions comes from; the quotes name
// the statements as the compiler rewrote them (a for loop's counter "i"
// becomes "_i_1"), so they are matched to the source by their words.
// Without quotes (optimised code), a function's instructions map to its
// whole definition.

const definition = /^\s*(?:export\s+)?(?:int|float|bool|void)(?:\s*\[[^\]]*\])?\s+([A-Za-z_]\w*)\s*\(/;

// Source lines without comments (block comments may span lines).
function codeLines(source) {
  let inBlock = false;
  return source.split('\n').map((line) => {
    let out = '';
    for (let i = 0; i < line.length; i++) {
      if (inBlock) {
        if (line.startsWith('*/', i)) {
          inBlock = false;
          i++;
        }
      } else if (line.startsWith('/*', i)) {
        inBlock = true;
        i++;
      } else if (line.startsWith('//', i)) {
        break;
      } else {
        out += line[i];
      }
    }
    return out;
  });
}

// Functions of the source: label (as the assembly spells it), first and
// last line. Nested definitions get the joined label.
function sourceFunctions(lines) {
  const found = [];
  const open = []; // enclosing functions: {name, depth}
  let depth = 0;
  lines.forEach((line, i) => {
    const m = definition.exec(line);
    if (m && !/;\s*$/.test(line)) {
      const names = [...open.map((f) => f.name), m[1]];
      const label = names.length === 1 ? names[0] : `__${names.join('_')}`;
      const fn = { name: m[1], label, first: i, last: i, depth };
      found.push(fn);
      open.push(fn);
    }
    for (const c of line) {
      if (c === '{') depth++;
      if (c === '}') {
        depth--;
        while (open.length && depth <= open[open.length - 1].depth) open.pop().last = i;
      }
    }
  });
  for (const f of open) f.last = lines.length - 1;
  return found;
}

const words = (text) =>
  text
    .replace(/\b_([A-Za-z]\w*?)_\d+\b/g, '$1') // a renamed variable: its own name
    .replace(/^\s*(int|float|bool)(\s*\[[^\]]*\])?\s+/, '')
    .replace(/[\s();{}]/g, '');

const quoteOf = (line) => {
  const semicolon = line.indexOf(';');
  return semicolon >= 0 ? line.slice(semicolon + 1).trim() : '';
};

const isStatementQuote = (q) => /[;{}]$/.test(q) || /^(if|while) \(/.test(q);

export function mapAssembly(asmText, source) {
  const asm = asmText.split('\n');
  const lines = codeLines(source);
  const functions = new Map(sourceFunctions(lines).map((f) => [f.label, f]));
  const normalized = lines.map(words);
  const asmToSource = new Array(asm.length).fill(-1);
  let fn = null;
  let cursor = -1; // the source line of the last statement matched
  let pending = []; // instructions waiting for their statement's quote

  // A quote ends a statement when it has a statement's form, or when it
  // is a whole line of the source (a call statement quotes no ";").
  const matchQuote = (quote) => {
    const w = words(quote);
    if (w.length < 2 || !fn) return -1;
    if (!isStatementQuote(quote)) {
      if (w.length < 3) return -1;
      for (let i = Math.max(cursor, fn.first); i <= fn.last; i++) if (normalized[i] === w) return i;
      return -1;
    }
    const contains = (i) => normalized[i].length > 0 && (normalized[i].includes(w) || w.includes(normalized[i]));
    for (let i = Math.max(cursor, fn.first); i <= fn.last; i++) if (contains(i)) return i;
    for (let i = fn.first; i <= fn.last; i++) if (contains(i)) return i;
    return -1;
  };

  asm.forEach((line, k) => {
    const label = /^([A-Za-z_][\w]*):/.exec(line);
    if (label && functions.has(label[1])) {
      fn = functions.get(label[1]);
      cursor = fn.first;
      pending = [];
      asmToSource[k] = fn.first;
      return;
    }
    if (!fn || line.trim() === '' || line.startsWith('.') || line.startsWith(';')) {
      if (line.startsWith(';') || line.startsWith('.')) fn = null;
      return;
    }
    const quote = quoteOf(line);
    asmToSource[k] = cursor;
    pending.push(k);
    if (!quote) return;
    const at = matchQuote(quote);
    if (at >= 0) {
      cursor = at;
      for (const p of pending) asmToSource[p] = at;
    }
    if (at >= 0 || isStatementQuote(quote)) pending = [];
  });

  const sourceToAsm = new Map();
  asmToSource.forEach((s, k) => {
    if (s < 0) return;
    if (!sourceToAsm.has(s)) sourceToAsm.set(s, []);
    sourceToAsm.get(s).push(k);
  });
  // Without quotes, every line of a function's definition stands for all
  // of its code.
  const quoted = asm.some((l) => /^\s/.test(l) && isStatementQuote(quoteOf(l)));
  if (!quoted) {
    for (const f of functions.values()) {
      const code = sourceToAsm.get(f.first) ?? [];
      for (let i = f.first + 1; i <= f.last; i++) if (!sourceToAsm.has(i)) sourceToAsm.set(i, code);
    }
  }
  return { asmToSource, sourceToAsm };
}
