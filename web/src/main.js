// The playground page: the editor, the compiler's views, Run, examples and
// the shared state in the address.
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { bracketMatching, defaultHighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { EditorState, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, highlightActiveLine, keymap, lineNumbers } from '@codemirror/view';
import fernHeader from '../../vm/fern.h?raw';
import { byteColumnToOffset, parseDiagnostics } from './diagnostics.js';
import { diffLines } from './diff.js';
import { fern } from './fern-language.js';
import { mapAssembly } from './mapping.js';
import { decodeState, encodeState } from './share.js';
import { Stopped, ToolWorker } from './tools.js';
import './style.css';

const SOURCE_NAME = 'program.fern';
const ASSEMBLY_NAME = 'program.s';
const TIME_LIMIT_MS = 10_000;
const TYPING_DELAY_MS = 300;
const STOP_POINTS = ['load', 'parse', 'context', 'desug', 'typecheck', 'dimreduce', 'boolop', 'constprop', 'unroll', 'assemble', 'peephole'];

const examples = Object.fromEntries(
  Object.entries(import.meta.glob('../../examples/*.fern', { query: '?raw', import: 'default', eager: true })).map(
    ([path, text]) => [path.split('/').pop(), text],
  ),
);

const $ = (id) => document.getElementById(id);
const compiler = new ToolWorker();
const machine = new ToolWorker();

// ---------------------------------------------------------------- editor

const highlightLines = StateEffect.define();
const highlightedLines = StateField.define({
  create: () => Decoration.none,
  update(set, tr) {
    for (const e of tr.effects) {
      if (!e.is(highlightLines)) continue;
      const lines = e.value.filter((n) => n >= 1 && n <= tr.state.doc.lines);
      return Decoration.set(lines.map((n) => Decoration.line({ class: 'cm-mapped' }).range(tr.state.doc.line(n).from)));
    }
    return set.map(tr.changes);
  },
  provide: (f) => EditorView.decorations.from(f),
});

const editor = new EditorView({
  parent: $('source'),
  state: EditorState.create({
    doc: '',
    extensions: [
      lineNumbers(),
      history(),
      bracketMatching(),
      highlightActiveLine(),
      syntaxHighlighting(defaultHighlightStyle),
      fern,
      lintGutter(),
      highlightedLines,
      keymap.of([{ key: 'Mod-Enter', run: () => (runProgram(), true) }, ...defaultKeymap, ...historyKeymap]),
      EditorView.contentAttributes.of({ 'aria-label': 'Fern source', 'aria-multiline': 'true' }),
      EditorView.updateListener.of((u) => {
        if (u.docChanged) sourceChanged();
        else if (u.selectionSet) showInstructionsOfCursor();
      }),
    ],
  }),
});

const source = () => editor.state.doc.toString();
const setSource = (text) => editor.dispatch({ changes: { from: 0, to: editor.state.doc.length, insert: text } });

// ---------------------------------------------------------------- compiling

const MAP_NAME = 'program.map';

// With `withMap`, the compiler also says which source line each line of
// the assembly came from (in result.outputs[MAP_NAME]).
const compile = (args, withMap = false) =>
  compiler.run({
    program: 'fernc',
    args: [...(withMap ? ['--source-map', MAP_NAME] : []), '-nocpp', ...args, SOURCE_NAME],
    files: { [SOURCE_NAME]: source() },
    outputs: withMap ? [MAP_NAME] : [],
  });

let generation = 0; // of the source; results of older text are dropped
let lastAssembly = null; // {text, noopt, status, generation}
let mapping = null;
let typingTimer = null;
let firstCompileLogged = false;

function sourceChanged() {
  generation++;
  clearTimeout(typingTimer);
  typingTimer = setTimeout(() => {
    typingTimer = null;
    refresh();
  }, TYPING_DELAY_MS);
  $('cpp-notice').hidden = !/^[ \t]*#/m.test(source());
  if ($('examples').value && examples[$('examples').value] !== source()) $('examples').value = '';
  updateAddress();
}

function currentView() {
  const view = $('view').value;
  return view === 'phase' ? $('phase').value : view;
}

let inFlight = 0;

async function refresh() {
  const mine = generation;
  const view = $('view').value;
  inFlight++;
  try {
    const plain = await compile(view === 'noopt' ? ['-noopt'] : [], view !== 'phase');
    if (mine !== generation) return;
    if (!firstCompileLogged) {
      firstCompileLogged = true;
      document.body.dataset.firstCompileMs = String(Math.round(performance.now())); // since navigation began
    }
    showDiagnostics(plain.stderrText);
    if (view === 'phase') await showPhase(mine);
    else showAssembly(plain, view === 'noopt');
    $('status').textContent =
      plain.status === -1 ? `The compiler failed: ${plain.trap}` : plain.status === 0 ? '' : `fernc exit status ${plain.status}`;
    document.body.dataset.compiled = String(mine);
  } catch (e) {
    if (!(e instanceof Stopped)) $('status').textContent = `The compiler failed: ${e.message}`;
  } finally {
    inFlight--;
  }
}

function showDiagnostics(stderr) {
  const found = parseDiagnostics(stderr).filter((d) => d.file === SOURCE_NAME);
  const doc = editor.state.doc;
  const ranges = found
    .filter((d) => d.line >= 1 && d.line <= doc.lines)
    .map((d) => {
      const line = doc.line(d.line);
      const from = line.from + byteColumnToOffset(line.text, d.column);
      const to = Math.max(from + 1, line.from + byteColumnToOffset(line.text, d.endColumn + 1));
      return { from: Math.min(from, doc.length), to: Math.min(to, line.to, doc.length), severity: d.severity, message: d.message };
    });
  editor.dispatch(setDiagnostics(editor.state, ranges));
  const list = $('diagnostics');
  list.replaceChildren();
  // Messages without a place in the source (an unreadable input, the
  // compiler giving up) are listed as they were printed.
  const text = found.length ? null : stderr.trim();
  for (const d of found) {
    const item = document.createElement('li');
    const button = document.createElement('button');
    button.type = 'button';
    button.className = `diagnostic ${d.severity}`;
    button.textContent = d.text;
    button.addEventListener('click', () => {
      const line = editor.state.doc.line(Math.min(d.line, editor.state.doc.lines));
      editor.dispatch({ selection: { anchor: line.from + byteColumnToOffset(line.text, d.column) }, scrollIntoView: true });
      editor.focus();
    });
    item.append(button);
    list.append(item);
  }
  if (text) {
    const item = document.createElement('li');
    item.className = 'diagnostic plain';
    item.textContent = text;
    list.append(item);
  }
}

// ---------------------------------------------------------------- assembly

function showAssembly(result, noopt) {
  $('asm').hidden = false;
  $('phase-output').hidden = true;
  $('phase-diff').hidden = true;
  lastAssembly = { text: result.stdoutText, noopt, status: result.status };
  mapping = mapAssembly(JSON.parse(result.outputs?.[MAP_NAME] ?? '[]'));
  const box = $('asm');
  box.replaceChildren(
    ...result.stdoutText.split('\n').map((text, k) => {
      const line = document.createElement('div');
      line.className = 'asm-line';
      line.dataset.index = String(k);
      line.textContent = text || '\u200b';
      return line;
    }),
  );
  showInstructionsOfCursor();
}

function markAsm(indices, scroll) {
  const box = $('asm');
  for (const el of box.querySelectorAll('.mapped')) el.classList.remove('mapped');
  for (const k of indices) box.children[k]?.classList.add('mapped');
  if (scroll && indices.length) box.children[indices[0]]?.scrollIntoView({ block: 'nearest' });
}

function showInstructionsOfCursor() {
  if (!mapping) return;
  const line = editor.state.doc.lineAt(editor.state.selection.main.head).number;
  markAsm(mapping.sourceToAsm.get(line - 1) ?? [], true);
  editor.dispatch({ effects: highlightLines.of([]) });
}

// An instruction's source line, and its fellow instructions.
function showSourceOfInstruction(k) {
  if (!mapping) return;
  const s = mapping.asmToSource[k];
  for (const el of $('asm').querySelectorAll('.current')) el.classList.remove('current');
  markAsm(s >= 0 ? mapping.sourceToAsm.get(s) ?? [k] : [k], false);
  $('asm').children[k]?.classList.add('current');
  editor.dispatch({
    effects: [highlightLines.of(s >= 0 ? [s + 1] : []), ...(s >= 0 ? [EditorView.scrollIntoView(editor.state.doc.line(Math.min(s + 1, editor.state.doc.lines)).from, { y: 'nearest' })] : [])],
  });
}

let asmCursor = -1;
$('asm').addEventListener('mouseover', (e) => {
  const line = e.target.closest('.asm-line');
  if (line) showSourceOfInstruction(Number(line.dataset.index));
});
$('asm').addEventListener('click', (e) => {
  const line = e.target.closest('.asm-line');
  if (line) moveAsmCursor(Number(line.dataset.index));
});
$('asm').addEventListener('keydown', (e) => {
  const count = $('asm').children.length;
  if (!count) return;
  const step = { ArrowDown: 1, ArrowUp: -1, PageDown: 20, PageUp: -20 }[e.key];
  if (step === undefined) return;
  e.preventDefault();
  moveAsmCursor(Math.max(0, Math.min(count - 1, asmCursor + step)));
});

function moveAsmCursor(k) {
  for (const el of $('asm').querySelectorAll('.current')) el.classList.remove('current');
  asmCursor = k;
  showSourceOfInstruction(k);
  $('asm').children[k]?.scrollIntoView({ block: 'nearest' });
}

// ---------------------------------------------------------------- phases

async function showPhase(mine) {
  const phase = $('phase').value;
  const verbosity = $('verbosity').value;
  const wantDiff = $('diff').checked;
  const before = STOP_POINTS[STOP_POINTS.indexOf(phase) - 1];
  const [dump, previous, current] = await Promise.all([
    compile(['-upto', phase, '-v', verbosity]),
    wantDiff && before ? compile(['-upto', before]) : null,
    wantDiff ? compile(['-upto', phase]) : null,
  ]);
  if (mine !== generation) return;
  $('asm').hidden = true;
  mapping = null;
  $('phase-output').hidden = wantDiff;
  $('phase-diff').hidden = !wantDiff;
  $('phase-output').textContent = dump.stderrText;
  if (!wantDiff) return;
  const rows = diffLines(previous ? previous.stderrText : '', current.stderrText);
  const title = document.createElement('div');
  title.className = 'diff-title';
  title.textContent = before ? `What ${phase} changed: -upto ${before} → -upto ${phase}` : 'What load read';
  $('phase-diff').replaceChildren(
    title,
    ...rows.map(({ kind, text }) => {
      const row = document.createElement('div');
      row.className = { ' ': 'same', '-': 'removed', '+': 'added' }[kind];
      row.textContent = `${kind} ${text}`;
      return row;
    }),
  );
}

// ---------------------------------------------------------------- running

let runningSource = null;
let lastRunSource = null;
let stopRequested = false;

async function runProgram() {
  if (runningSource !== null) return;
  const text = source();
  runningSource = text;
  stopRequested = false;
  $('run').disabled = true;
  $('stop').disabled = false;
  $('run-status').textContent = 'Compiling…';
  $('run-output').textContent = '';
  $('run-errors').textContent = '';
  let timer = null;
  try {
    const compiled = await compile([]);
    if (compiled.status !== 0) {
      $('run-status').textContent = `Not run: fernc exit status ${compiled.status} (see the diagnostics)`;
      $('run-errors').textContent = compiled.stderrText;
      return;
    }
    if (stopRequested) throw new Stopped('Stopped by the user');
    $('run-status').textContent = 'Running…';
    timer = setTimeout(() => machine.restart(`Stopped: the time limit of ${TIME_LIMIT_MS / 1000} s was reached`), TIME_LIMIT_MS);
    const run = await machine.run(
      { program: 'fernvm', args: [ASSEMBLY_NAME], files: { [ASSEMBLY_NAME]: compiled.stdout }, stdin: $('stdin').value },
      (text) => $('run-output').append(text),
    );
    $('run-output').textContent = run.stdoutText;
    $('run-errors').textContent = run.stderrText;
    $('run-status').textContent =
      run.status === -1 ? `The machine failed: ${run.trap}` : `Exit status ${run.status}`;
    lastRunSource = text;
  } catch (e) {
    $('run-status').textContent = e instanceof Stopped ? e.message : `The machine failed: ${e.message}`;
  } finally {
    clearTimeout(timer);
    runningSource = null;
    $('run').disabled = false;
    $('stop').disabled = true;
    updateAddress();
  }
}

function stopProgram() {
  if (runningSource === null) return;
  stopRequested = true; // also when it is still being compiled
  machine.restart('Stopped by the user');
}

$('run').addEventListener('click', runProgram);
$('stop').addEventListener('click', stopProgram);
document.addEventListener('keydown', (e) => {
  if (e.key === 'Escape' && runningSource !== null) stopProgram();
  if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && !editor.hasFocus) runProgram();
});
$('limits-note').textContent = `${TIME_LIMIT_MS / 1000} s of time; memory as the machine's WebAssembly build allows (1 GiB, of which its stacks take about 300 MiB), beyond which the program gets the machine's "out of memory" error`;

// ---------------------------------------------------------------- state

function updateAddress() {
  const hash = encodeState({ source: source(), view: currentView(), run: lastRunSource === source() });
  window.history.replaceState(null, '', hash);
}

function applyView(view) {
  if (view === 'asm' || view === 'noopt') {
    $('view').value = view;
  } else if (STOP_POINTS.includes(view)) {
    $('view').value = 'phase';
    $('phase').value = view;
  }
  $('phase-controls').hidden = $('view').value !== 'phase';
}

function viewChanged() {
  applyView(currentView());
  updateAddress();
  generation++;
  refresh();
}

for (const id of ['view', 'phase', 'verbosity', 'diff']) $(id).addEventListener('change', viewChanged);

$('share').addEventListener('click', async () => {
  updateAddress();
  try {
    await navigator.clipboard.writeText(location.href);
    $('status').textContent = 'Link copied';
  } catch {
    $('status').textContent = 'The address bar holds the link';
  }
});

$('examples').addEventListener('change', () => {
  const name = $('examples').value;
  if (name) setSource(examples[name]);
});

$('insert-fern-h').addEventListener('click', () => {
  const text = source();
  const include = /^[ \t]*#[ \t]*include[ \t]*[<"]fern\.h[>"][^\n]*$/m;
  setSource(include.test(text) ? text.replace(include, fernHeader.trimEnd()) : `${fernHeader}\n${text}`);
});

function start() {
  for (const p of STOP_POINTS) $('phase').append(new Option(p, p));
  for (const name of Object.keys(examples).sort()) $('examples').append(new Option(name, name));
  const shared = decodeState(location.hash);
  applyView(shared ? shared.view : 'asm');
  if (!shared) $('examples').value = 'queens.fern';
  setSource(shared ? shared.source : examples['queens.fern'] ?? '');
  // The first text compiles at once, without the typing delay.
  clearTimeout(typingTimer);
  typingTimer = null;
  refresh();
  if (shared?.run) runProgram();
}

// For the tests: the text, whether every compilation has caught up, the
// nesting budget of this build.
window.__fernSource = source;
window.__fernSetSource = setSource;
window.__fernIdle = () => typingTimer === null && inFlight === 0 && document.body.dataset.compiled === String(generation);
window.__fernNestingUnits = __FERN_NESTING_UNITS__;
$('nesting-note').textContent = `about ${__FERN_NESTING_UNITS__} levels of expressions such as a[a[...]] or -(-(...)), or about ${Math.floor(__FERN_NESTING_UNITS__ / 9)} of statements such as if blocks`;

start();
