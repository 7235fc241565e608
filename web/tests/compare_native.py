#!/usr/bin/env python3
"""The WebAssembly build of fernc and fernvm against the native one.

Compiles every example and every program of the golden tests (the .fern
files and each case of the .cases tables) with both compilers, with -nocpp
as the page does, in several modes (assembly, -noopt, the dumps at -v 3,
-upto every stop point), and compares standard output, standard error and
exit status byte for byte. Then runs every example on both machines.

The assembly modes run the WebAssembly compiler as the page does, with
--source-map: its assembly must still be the native one, and its map must
give every line of code a line of the source (or none).

The one expected difference: a program nested deeper than the WebAssembly
build's budget gets "nesting too deep" there. Such a run passes when the
native compiler accepted it and the WebAssembly one printed that located
error; the report counts them.

Usage: compare_native.py <native build dir> <wasm dir> <repository root>
"""
import ast
import base64
import glob
import json
import os
import subprocess
import sys
import tempfile

STOP_POINTS = ['load', 'parse', 'context', 'desug', 'typecheck', 'dimreduce', 'boolop',
               'constprop', 'unroll', 'assemble', 'peephole']
PROGRAM_MODES = [[], ['-noopt'], ['-v', '3'], ['-noopt', '-v', '3']] + [['-upto', p] for p in STOP_POINTS]
CASE_MODES = [[], ['-noopt'], ['-v', '3']]
SOURCE = 'program.fern'
MAP = 'program.map'
ASSEMBLY_MODES = [[], ['-noopt']]
NESTING = b'Error: nesting too deep'


class WasmTools:
    def __init__(self, wasm_dir):
        here = os.path.dirname(os.path.abspath(__file__))
        self.proc = subprocess.Popen(['node', os.path.join(here, 'wasm_tools.mjs'), wasm_dir],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def run(self, program, args, files, stdin=b'', outputs=()):
        request = {'program': program, 'args': args, 'stdin': base64.b64encode(stdin).decode(),
                   'files': {k: base64.b64encode(v).decode() for k, v in files.items()}, 'outputs': list(outputs)}
        self.proc.stdin.write(json.dumps(request).encode() + b'\n')
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        if answer['trap']:
            raise RuntimeError('%s %s trapped: %s' % (program, ' '.join(args), answer['trap']))
        self.outputs = answer['outputs']
        return (answer['status'], base64.b64decode(answer['stdout']), base64.b64decode(answer['stderr']))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def native(tool, args, files, stdin=b''):
    with tempfile.TemporaryDirectory() as scratch:
        for name, data in files.items():
            with open(os.path.join(scratch, name), 'wb') as f:
                f.write(data)
        proc = subprocess.run([os.path.basename(tool)] + args, executable=tool, cwd=scratch,
                              input=stdin, capture_output=True, timeout=300)
        return (proc.returncode, proc.stdout, proc.stderr)


def programs(root):
    """(name, source bytes) of every example and golden test program."""
    out = []
    for path in sorted(glob.glob(os.path.join(root, 'examples', '*.fern'))):
        out.append((os.path.relpath(path, root), open(path, 'rb').read(), PROGRAM_MODES))
    golden = os.path.join(root, 'tests', 'lit', 'golden')
    for path in sorted(glob.glob(os.path.join(golden, '**', '*.fern'), recursive=True)):
        out.append((os.path.relpath(path, root), open(path, 'rb').read(), PROGRAM_MODES))
    for path in sorted(glob.glob(os.path.join(golden, '**', '*.cases'), recursive=True)):
        if path.endswith('.s.cases'):
            continue
        with open(path, encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                line = line.rstrip('\n')
                if not line.strip() or line.startswith('//'):
                    continue
                text = ast.literal_eval(line)
                out.append(('%s:%d' % (os.path.relpath(path, root), number), text.encode('latin-1'), CASE_MODES))
    return out


def show(result):
    status, out, err = result
    return 'status %d\n--- stdout (%d bytes)\n%s\n--- stderr (%d bytes)\n%s' % (
        status, len(out), out[:600].decode('utf-8', 'replace'), len(err), err[:600].decode('utf-8', 'replace'))


def map_fault(assembly, source, lines):
    """What is wrong with a source map of an assembly, if anything."""
    code = [line for line in assembly.decode('utf-8', 'replace').split('\n')[:-1] if not line.startswith('.')]
    if len(lines) != len(code):
        return '%d lines of code, %d in the map' % (len(code), len(lines))
    last = source.count(b'\n') + 1
    wrong = [k for k, line in enumerate(lines) if not 0 <= line <= last]
    if wrong:
        return 'line %d of the assembly maps to line %d of %d' % (wrong[0] + 1, lines[wrong[0]], last)
    if code and not any(lines):
        return 'nothing is mapped'
    return None


def compare_compiler(fernc, wasm, root):
    failures = []
    runs = deeper = 0
    for name, source, modes in programs(root):
        for mode in modes:
            args = ['-nocpp'] + mode + [SOURCE]
            expected = native(fernc, args, {SOURCE: source})
            with_map = mode in ASSEMBLY_MODES
            actual = wasm.run('fernc', (['--source-map', MAP] if with_map else []) + args, {SOURCE: source},
                              outputs=[MAP] if with_map else [])
            runs += 1
            if actual == expected and with_map and actual[0] == 0:
                fault = map_fault(actual[1], source, json.loads(wasm.outputs.get(MAP, '[]')))
                if fault:
                    failures.append('%s: fernc --source-map %s: %s' % (name, ' '.join(args), fault))
                continue
            if actual == expected:
                continue
            if NESTING in actual[2] and NESTING not in expected[2] and actual[0] == 1:
                deeper += 1
                continue
            failures.append('%s: fernc %s\n=== native: %s\n=== wasm: %s' % (name, ' '.join(args), show(expected), show(actual)))
    return runs, deeper, failures


def compare_machine(fernc, fernvm, wasm, root):
    """Runs the examples: the native assembly on both machines. A module
    that needs another (calendar_main) is linked with its companion."""
    failures = []
    runs = 0
    examples = sorted(glob.glob(os.path.join(root, 'examples', '*.fern')))
    groups = {}
    for path in examples:
        prefix = os.path.basename(path).split('_')[0]
        groups.setdefault(prefix, []).append(path)
    for prefix, paths in sorted(groups.items()):
        # Data modules first, so that main's imports are defined.
        paths.sort(key=lambda p: p.endswith('_main.fern'))
        files = {}
        for path in paths:
            name = os.path.basename(path)[:-len('.fern')] + '.s'
            status, asm, err = native(fernc, ['-nocpp', 'in.fern'], {'in.fern': open(path, 'rb').read()})
            if status != 0:
                failures.append('%s does not compile: %s' % (path, err.decode()))
            files[name] = asm
        for stats in ([], ['--stats']):
            args = stats + list(files)
            expected = native(fernvm, args, files, b'7\n')
            actual = wasm.run('fernvm', args, files, b'7\n')
            runs += 1
            if actual != expected:
                failures.append('fernvm %s\n=== native: %s\n=== wasm: %s' % (' '.join(args), show(expected), show(actual)))
    return runs, failures


def main():
    build, wasm_dir, root = (os.path.abspath(a) for a in sys.argv[1:4])
    fernc = os.path.join(build, 'fernc')
    fernvm = os.path.join(build, 'fernvm')
    wasm = WasmTools(wasm_dir)
    try:
        runs, deeper, failures = compare_compiler(fernc, wasm, root)
        vm_runs, vm_failures = compare_machine(fernc, fernvm, wasm, root)
    finally:
        wasm.close()
    for f in failures + vm_failures:
        print(f, end='\n\n')
    print('fernc: %d runs compared, %d the same, %d deeper than the WebAssembly nesting budget, %d different' %
          (runs, runs - deeper - len(failures), deeper, len(failures)))
    print('fernvm: %d runs compared, %d different' % (vm_runs, len(vm_failures)))
    return 1 if failures or vm_failures else 0


if __name__ == '__main__':
    sys.exit(main())
