#!/usr/bin/env python3
"""Runs fernc over every test program and example, up to a stop point and
through the whole pipeline without optimisation, and fails when any run
ends in an internal error (status 2 other than for the reasons the program
itself gives: an unterminated comment) or a sanitizer report.

Usage: no_internal_errors.py FERNC STOP ROOT...
Programs are the *.fern files below each ROOT and every case of the
*.cases tables.
"""
import ast
import os
import subprocess
import sys
import tempfile

SANITIZER_MARKS = (b'AddressSanitizer', b'runtime error:', b'LeakSanitizer', b'UndefinedBehaviorSanitizer')


def sources(roots):
    for root in roots:
        for directory, _, files in os.walk(root):
            if os.sep + 'Output' in directory:
                continue
            for name in sorted(files):
                path = os.path.join(directory, name)
                if name.endswith('.fern'):
                    yield path, open(path, 'rb').read()
                elif name.endswith('.cases'):
                    for line in open(path, encoding='utf-8').read().splitlines():
                        if line.strip() and not line.startswith('//'):
                            yield '%s: %s' % (path, line), ast.literal_eval(line).encode('latin-1')


def main():
    fernc, stop, roots = sys.argv[1], sys.argv[2], sys.argv[3:]
    failures, count = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        program = os.path.join(scratch, 'p.fern')
        for label, text in sources(roots):
            with open(program, 'wb') as f:
                f.write(text)
            for options in (['-upto', stop], ['-noopt', '-o', os.devnull]):
                proc = subprocess.run([fernc, '-nocpp'] + options + [program],
                                      capture_output=True, timeout=300)
                count += 1
                unterminated = b'unterminated block comment' in proc.stderr
                if (proc.returncode == 2 and not unterminated) or proc.returncode not in (0, 1, 2) \
                        or any(m in proc.stderr for m in SANITIZER_MARKS):
                    failures.append('%s (status %d): %s' % (label, proc.returncode,
                                                            proc.stderr.decode('utf-8', 'replace')[-400:]))
    report(failures, '%d runs, %d failures' % (count, len(failures)))


def report(problems, summary):
    """Prints each problem and the summary; the status says whether there
    were any."""
    for problem in problems:
        print(problem)
    print(summary)
    sys.exit(1 if problems else 0)


if __name__ == '__main__':
    main()
