#!/usr/bin/env python3
"""Compiles every test program and example, and a number of generated
programs, twice with optimisation: at -v 1, where the lowering phases take
the program one top-level declaration at a time, and at -v 2, where they
run one after the other over the whole program (dumping between them).
The assembly and the status must be the same; -v 2's dumps go to standard
error and are not compared.

Usage: schedules_agree.py FERNC TOOLS GENERATED ROOT...
GENERATED programs come from TOOLS/fern_smith.py (seeds 1 to GENERATED).
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from no_internal_errors import report, sources  # noqa: E402


def generated(tools, count, scratch):
    for seed in range(1, count + 1):
        outdir = os.path.join(scratch, 'smith-%d' % seed)
        subprocess.run([sys.executable, os.path.join(tools, 'fern_smith.py'), '--seed', str(seed),
                        '--size', str(1 + seed % 6), '-o', outdir], check=True, capture_output=True)
        with open(os.path.join(outdir, 'prog.fern'), 'rb') as f:
            yield 'fern_smith.py --seed %d' % seed, f.read()


def compile_at(fernc, verbosity, program):
    proc = subprocess.run([fernc, '-nocpp', '-v', verbosity, program], capture_output=True, timeout=300)
    return proc.returncode, proc.stdout


def main():
    fernc, tools, count, roots = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4:]
    differences, programs = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        program = os.path.join(scratch, 'p.fern')
        for label, text in list(sources(roots)) + list(generated(tools, count, scratch)):
            with open(program, 'wb') as f:
                f.write(text)
            programs += 1
            by_declaration, apart = compile_at(fernc, '1', program), compile_at(fernc, '2', program)
            if by_declaration != apart:
                differences.append('%s: status %d at -v 1, %d at -v 2' % (label, by_declaration[0], apart[0]))
    report(differences, '%d programs, %d differences' % (programs, len(differences)))


if __name__ == '__main__':
    main()
