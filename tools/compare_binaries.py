#!/usr/bin/env python3
"""Compares two builds of fernc run for run: stdout, stderr, status, -o file.

A change that must not alter what the compiler does (a new representation,
a faster phase) is checked by running the previous binary (the reference)
and the new one on the same programs with the same arguments and comparing
everything they produce.

Usage:

  compare_binaries.py --ref OLD_FERNC [--new NEW_FERNC] [--smith N] [--big]
                      [--generated-runs full|cover|quick] [--jobs J]
                      [--out DIR] [--cache FILE]

The programs:

  - every *.fern of the golden tests and every source case of their
    .cases tables;
  - every program of examples/ (and docs/examples/ when present);
  - N programs of tools/fern_smith.py (default 3000; sizes 1 to 6 in turn),
    and for every third of them a mutant with one line deleted and one
    with a byte changed, so that the error paths are compared too;
  - with --big, the programs of bench/gen_program.py at 1 and 10 MB.

The runs of each program, on both binaries, in a scratch directory that
holds the program as prog.fern (the name the diagnostics show):

  - with and without -noopt, at -v 0, 1, 2 and 3, each without -upto and
    with -upto at every stop point, all with -nocpp (for the generated
    programs, the stop points at -v 1 and 3 only, unless
    --generated-runs full);
  - through the C preprocessor (no -nocpp), at -v 1 and -v 2, with and
    without -noopt;
  - the program on standard input instead of a file;
  - -o out.s, comparing the written file too;
  - and once, the argument lists of the command-line tests (.cmd files).

The reference's results are kept in an SQLite file (--cache), keyed by the
binary's digest, the program's and the arguments, so that a later run
against the same reference only runs the new binary (and the reference
again where the two differ). --fill-cache runs the reference alone, to
fill the cache ahead of time.

--generated-runs quick keeps only -v 1 and -v 3 (and -upto at -v 3) for
the generated programs. The binaries are copied at the start, each into a directory of
its own next to a copy of the fern.h that was built beside it, so the build
may change during a run. The report names every difference (the first ones
in full under --out) and ends with the counts; the exit status is 1 when
any run differs. A program on which the new binary reports a fault of the
reference that it mends (MEND_MESSAGES) is listed and counted apart: its
differing runs do not count as differences.
"""

import argparse
import ast
import hashlib
import multiprocessing
import os
import random
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
STOP_POINTS = ['load', 'parse', 'context', 'desug', 'typecheck', 'dimreduce',
               'boolop', 'constprop', 'unroll', 'assemble', 'peephole']
SMALL_TIMEOUT = 20
BIG_TIMEOUT = 600


def argument_lists(matrix):
    """Every command line a program is compiled with (without the file).

    "full": with and without -noopt, at -v 0 to 3, each without -upto and
    with -upto at every stop point (the whole product). "cover": the same
    options, each stop point at -v 1 and -v 3 only. "quick": -v 1 and 3,
    the stop points at -v 3."""
    runs = []
    verbosities = [1, 3] if matrix == 'quick' else [0, 1, 2, 3]
    stop_verbosities = {'full': [0, 1, 2, 3], 'cover': [1, 3], 'quick': [3]}[matrix]
    for opt in ([], ['-noopt']):
        for v in verbosities:
            runs.append(['-nocpp', '-v', str(v)] + opt)
            if v in stop_verbosities:
                runs += [['-nocpp', '-v', str(v), '-upto', stop] + opt for stop in STOP_POINTS]
        runs.append(['-v', '1'] + opt)
        runs.append(['-v', '2'] + opt)
    return runs


def big_argument_lists():
    """The runs of the large programs: every stop point once, at -v 1."""
    runs = [['-nocpp'], ['-nocpp', '-noopt'], [], ['-nocpp', '-v', '0'],
            ['-nocpp', '-v', '2'], ['-nocpp', '-v', '3', '-noopt']]
    runs += [['-nocpp', '-upto', stop] for stop in STOP_POINTS]
    runs += [['-nocpp', '-v', '3', '-upto', stop] for stop in ('parse', 'typecheck', 'peephole')]
    return runs


# ---------------------------------------------------------------- programs

def golden_programs():
    base = os.path.join(ROOT, 'tests', 'lit', 'golden')
    for dirpath, _, files in sorted(os.walk(base)):
        for f in sorted(files):
            path = os.path.join(dirpath, f)
            rel = os.path.relpath(path, ROOT)
            if f.endswith('.fern'):
                with open(path, 'rb') as fh:
                    yield rel, fh.read()
            elif f.endswith('.cases') and not f.endswith('.s.cases'):
                for i, text in enumerate(cases_of(path)):
                    yield '%s#%d' % (rel, i + 1), text


def cases_of(path):
    """The source texts of a .cases table (Python string literals)."""
    with open(path, encoding='utf-8') as fh:
        for line in fh:
            line = line.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('//'):
                continue
            value = ast.literal_eval(line)
            yield value.encode('utf-8', 'surrogateescape') if isinstance(value, str) else value


def command_lines():
    """The argument lists of the command-line tests (the RUN lines of the
    .cmd files that are not shell commands)."""
    base = os.path.join(ROOT, 'tests', 'lit', 'golden')
    shell_words = ('fernc', 'fernvm', 'cd', 'cp', 'echo', 'printf')
    for dirpath, _, files in sorted(os.walk(base)):
        for f in sorted(files):
            if not f.endswith('.cmd'):
                continue
            with open(os.path.join(dirpath, f), encoding='utf-8') as fh:
                for line in fh:
                    m = re.match(r'\s*// RUN: (.*)', line)
                    if m and not m.group(1).split()[0] in shell_words:
                        yield shlex.split(m.group(1))


def example_programs():
    for folder in ('examples', os.path.join('docs', 'examples')):
        base = os.path.join(ROOT, folder)
        if not os.path.isdir(base):
            continue
        for dirpath, _, files in sorted(os.walk(base)):
            for f in sorted(files):
                if f.endswith('.fern'):
                    path = os.path.join(dirpath, f)
                    with open(path, 'rb') as fh:
                        yield os.path.relpath(path, ROOT), fh.read()


def smith_program(seed):
    size = 1 + seed % 6
    out = subprocess.run([sys.executable, os.path.join(ROOT, 'tools', 'fern_smith.py'),
                          '--seed', str(seed), '--size', str(size)],
                         capture_output=True, check=True).stdout
    return out.split(b'//// library module ////')[0].split(b'//// C twin ////')[0]


def mutants(seed, text):
    """A copy with one line deleted and one with one byte changed."""
    rng = random.Random(seed)
    lines = text.split(b'\n')
    if len(lines) > 2:
        k = rng.randrange(len(lines))
        yield 'deleted-line', b'\n'.join(lines[:k] + lines[k + 1:])
    if text:
        k = rng.randrange(len(text))
        byte = rng.choice(b';{}()[]=+-*/<>!&|,.0123456789aex_#"\'\t\n ')
        yield 'changed-byte', text[:k] + bytes([byte]) + text[k + 1:]


def big_program(megabytes, scratch):
    prefix = os.path.join(scratch, 'big%d' % megabytes)
    subprocess.run([sys.executable, os.path.join(ROOT, 'bench', 'gen_program.py'),
                    str(megabytes), prefix], check=True)
    with open(prefix + '.fern', 'rb') as fh:
        return fh.read()


# ---------------------------------------------------------------- running

def digest(data):
    return '%d:%s' % (len(data), hashlib.sha256(data).hexdigest()[:24])


STDIN, OUT_FILE, VERBATIM = '@stdin', '@out', '@verbatim'


def run_one(fernc, workdir, args, source, timeout):
    """One compilation; the result as comparable text plus the raw streams.

    The markers in `args` say how: STDIN feeds the program on standard
    input, OUT_FILE adds -o out.s and reads the file back, VERBATIM passes
    the arguments alone (a command-line test); otherwise prog.fern is
    appended."""
    flags = [a for a in args if a.startswith('@')]
    argv = [fernc] + [a for a in args if not a.startswith('@')]
    out_path = os.path.join(workdir, 'out.s')
    if os.path.exists(out_path):
        os.unlink(out_path)
    if OUT_FILE in flags:
        argv += ['-o', 'out.s']
    if STDIN not in flags and VERBATIM not in flags:
        argv.append('prog.fern')
    try:
        p = subprocess.run(argv, cwd=workdir, input=source if STDIN in flags else b'',
                           capture_output=True, timeout=timeout)
        status, stdout, stderr = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired:
        status, stdout, stderr = 'timeout', b'', b''
    written = b''
    if OUT_FILE in flags and os.path.exists(out_path):
        with open(out_path, 'rb') as fh:
            written = fh.read()
    # The usage text and the preprocessor's line markers name the directory
    # of the binary, which differs between the copies.
    bindir = os.path.dirname(fernc).encode()
    for path, placeholder in ((bindir, b'BINDIR'), (workdir.encode(), b'WORKDIR')):
        stdout = stdout.replace(path, placeholder)
        stderr = stderr.replace(path, placeholder)
    return (status, digest(stdout), digest(stderr), digest(written)), (stdout, stderr, written)


# The messages of faults of the reference that the new binary mends: a
# program on which the new binary prints one of them in any run is
# expected to differ (the reference stopped with an internal error, or
# went on, where the new one reports the error), and its differing runs
# are counted and listed apart, not as differences.
MEND_MESSAGES = [
    b'dimension mismatch: a scalar takes no index list',
]


def compare_program(job):
    """Runs one program's command lines on both binaries. The reference's
    results may come from the cache; the ones computed here are returned
    for it."""
    name, source, arglists, ref, new, timeout, outdir, cached = job
    if new is None:  # only filling the cache
        with tempfile.TemporaryDirectory(prefix='cmpbin-') as scratch:
            with open(os.path.join(scratch, 'prog.fern'), 'wb') as fh:
                fh.write(source)
            fresh = {' '.join(args): run_one(ref, scratch, args, source, timeout)[0]
                     for args in arglists if ' '.join(args) not in cached}
        return name, len(arglists), [], [], hashlib.sha256(source).hexdigest(), fresh
    diffs = []
    mended = False
    fresh = {}
    with tempfile.TemporaryDirectory(prefix='cmpbin-') as scratch:
        dirs = {}
        for side in ('ref', 'new'):
            d = os.path.join(scratch, side)
            os.mkdir(d)
            with open(os.path.join(d, 'prog.fern'), 'wb') as fh:
                fh.write(source)
            dirs[side] = d
        for args in arglists:
            key = ' '.join(args)
            b, raw_b = run_one(new, dirs['new'], args, source, timeout)
            if key in cached:
                a = tuple(cached[key])
                if a == b:
                    continue
            mended = mended or any(m in raw_b[1] for m in MEND_MESSAGES)
            a, raw_a = run_one(ref, dirs['ref'], args, source, timeout)
            fresh[key] = a
            if a != b:
                diffs.append((args, a, b, raw_a, raw_b))
    if mended:
        return name, len(arglists), [], [d[:3] for d in diffs], hashlib.sha256(source).hexdigest(), fresh
    for args, a, b, raw_a, raw_b in diffs:
        save_difference(outdir, name, source, args, raw_a, raw_b, a, b)
    return name, len(arglists), [d[:3] for d in diffs], [], hashlib.sha256(source).hexdigest(), fresh


class ReferenceCache:
    """The reference binary's results, kept between runs of the driver in
    an SQLite file, keyed by the binary's and the program's digests and the
    argument list."""

    def __init__(self, path, binary):
        import sqlite3
        with open(binary, 'rb') as fh:
            self.binary = hashlib.sha256(fh.read()).hexdigest()
        # The pool reads the job list in a thread of its own: one lock for both.
        self.lock = threading.Lock()
        self.db = sqlite3.connect(path, check_same_thread=False) if path else None
        if self.db:
            self.db.execute('CREATE TABLE IF NOT EXISTS results (binary TEXT, program TEXT, '
                            'args TEXT, result TEXT, PRIMARY KEY (binary, program, args))')

    def lookup(self, source):
        if not self.db:
            return {}
        program = hashlib.sha256(source).hexdigest()
        with self.lock:
            rows = self.db.execute('SELECT args, result FROM results WHERE binary = ? AND program = ?',
                                   (self.binary, program)).fetchall()
        return {args: ast.literal_eval(result) for args, result in rows}

    def store(self, program, fresh):
        if self.db and fresh:
            with self.lock:
                self.db.executemany('INSERT OR REPLACE INTO results VALUES (?, ?, ?, ?)',
                                    [(self.binary, program, k, repr(v)) for k, v in fresh.items()])
                self.db.commit()


def save_difference(outdir, name, source, args, raw_a, raw_b, a, b):
    safe = name.replace('/', '_').replace('#', '_')
    d = os.path.join(outdir, safe)
    os.makedirs(d, exist_ok=True)
    existing = len([f for f in os.listdir(d) if f.startswith('run')])
    if existing >= 3 * 4:  # keep the first three differing runs of a program
        return
    with open(os.path.join(d, 'prog.fern'), 'wb') as fh:
        fh.write(source)
    tag = 'run%02d' % (existing // 4)
    with open(os.path.join(d, tag + '-args'), 'w') as fh:
        fh.write(' '.join(args) + '\nref: %r\nnew: %r\n' % (a, b))
    for side, raw in (('ref', raw_a), ('new', raw_b)):
        with open(os.path.join(d, '%s-%s.out' % (tag, side)), 'wb') as fh:
            fh.write(b'--- stdout\n' + raw[0] + b'--- stderr\n' + raw[1] + b'--- file\n' + raw[2])


def install_copy(binary, scratch, side):
    """Copies a fernc with the fern.h built beside it."""
    d = os.path.join(scratch, side)
    os.mkdir(d)
    target = os.path.join(d, 'fernc')
    shutil.copy2(binary, target)
    header = os.path.join(os.path.dirname(os.path.abspath(binary)), 'fern.h')
    if os.path.exists(header):
        shutil.copy2(header, d)
    return target


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--ref', required=True, help='the reference fernc')
    ap.add_argument('--new', default=os.path.join(ROOT, 'build', 'release', 'fernc'))
    ap.add_argument('--smith', type=int, default=3000, help='generated programs')
    ap.add_argument('--big', action='store_true', help='add the 1 and 10 MB programs')
    ap.add_argument('--generated-runs', choices=('full', 'cover', 'quick'), default='cover',
                    help='the command lines of the generated programs (see argument_lists)')
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    ap.add_argument('--out', default='/tmp/compare-binaries')
    ap.add_argument('--fill-cache', action='store_true', help='run the reference alone')
    ap.add_argument('--cache', default='/tmp/compare-binaries-cache.sqlite',
                    help='where the reference results are kept ("" for nowhere)')
    opts = ap.parse_args()

    shutil.rmtree(opts.out, ignore_errors=True)
    os.makedirs(opts.out)
    scratch = tempfile.mkdtemp(prefix='cmpbin-bin-')
    ref = install_copy(opts.ref, scratch, 'ref')
    new = None if opts.fill_cache else install_copy(opts.new, scratch, 'new')
    cache = ReferenceCache(opts.cache, ref)

    extra = [['-nocpp', STDIN], ['-nocpp', OUT_FILE], ['-nocpp', '-v', '2', OUT_FILE],
             ['-nocpp', '-upto', 'parse', OUT_FILE], ['-nocpp', '-v', '0', STDIN, OUT_FILE]]
    full = argument_lists('full') + extra
    generated = argument_lists(opts.generated_runs) + extra[:2]

    def all_jobs():
        if opts.big:
            for mb in (1, 10):
                yield 'gen-%dMB' % mb, big_program(mb, scratch), big_argument_lists(), BIG_TIMEOUT
        commands = [args + [VERBATIM] for args in command_lines()]
        yield 'command-lines', b'', commands, SMALL_TIMEOUT
        for name, text in list(golden_programs()) + list(example_programs()):
            yield name, text, full, SMALL_TIMEOUT
        for seed in range(1, opts.smith + 1):
            text = smith_program(seed)
            yield 'smith-%d' % seed, text, generated, SMALL_TIMEOUT
            if seed % 3 == 0:
                for kind, mutant in mutants(seed, text):
                    yield 'smith-%d-%s' % (seed, kind), mutant, generated, SMALL_TIMEOUT

    def with_cache():
        for name, text, arglists, timeout in all_jobs():
            yield name, text, arglists, ref, new, timeout, opts.out, cache.lookup(text)

    programs = runs = differing_runs = 0
    differing_programs = []
    mended_runs = 0
    mended_programs = []
    by_kind = {}
    with multiprocessing.Pool(opts.jobs) as pool:
        for name, n, diffs, mends, digest_, fresh in pool.imap_unordered(compare_program, with_cache()):
            cache.store(digest_, fresh)
            programs += 1
            runs += 2 * n
            kind = name.split('-')[0] if name.startswith(('smith-', 'gen-')) else 'tests'
            by_kind[kind] = by_kind.get(kind, 0) + 1
            if mends:
                mended_runs += len(mends)
                mended_programs.append(name)
                print('MENDED %s [%s]' % (name, ' '.join(mends[0][0])), flush=True)
            if diffs:
                differing_runs += len(diffs)
                differing_programs.append(name)
                for args, a, b in diffs[:3]:
                    print('DIFF %s [%s]\n  ref %r\n  new %r' % (name, ' '.join(args), a, b), flush=True)
            if programs % 500 == 0:
                print('... %d programs, %d runs, %d differences' % (programs, runs, differing_runs),
                      flush=True)
    shutil.rmtree(scratch, ignore_errors=True)

    print('programs: %d (tests, cases, examples and command lines: %d; generated: %d; large: %d)'
          % (programs, by_kind.get('tests', 0), by_kind.get('smith', 0), by_kind.get('gen', 0)))
    print('runs: %d (%d per binary; reference results may come from the cache)' % (runs, runs // 2))
    print('mended: %d runs in %d programs (faults of the reference reported as errors now)'
          % (mended_runs, len(mended_programs)))
    print('differences: %d runs in %d programs%s' % (
        differing_runs, len(differing_programs),
        '' if not differing_programs else ' (saved under %s)' % opts.out))
    return 1 if differing_runs else 0


if __name__ == '__main__':
    sys.exit(main())
