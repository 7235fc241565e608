#!/usr/bin/env python3
"""Runs fernc on files whose names hold blanks, quotes and shell syntax.

Usage: odd_names.py FERNC DIR. Prints each name's load dump heading and line
markers, and fails when the shell ran any part of a name.
"""
import os
import subprocess
import sys

NAMES = ['a b.fern', 'semi;touch pwned.fern', 'dollar$(touch pwned).fern', "quote'q.fern", 'dq"x.fern']


def main():
    fernc, directory = sys.argv[1], sys.argv[2]
    os.makedirs(directory, exist_ok=True)
    for name in NAMES:
        with open(os.path.join(directory, name), 'w') as f:
            f.write('int x;\n')
        proc = subprocess.run([fernc, '-upto', 'load', name], cwd=directory, capture_output=True)
        print('status', proc.returncode)
        for line in proc.stderr.decode().splitlines():
            if line.endswith(':') or line.startswith('# 1 '):
                print(line)
    if os.path.exists(os.path.join(directory, 'pwned')):
        sys.exit('the shell ran part of a file name')


if __name__ == '__main__':
    main()
