#!/usr/bin/env python3
"""Differential testing of fernc and fernvm against GNU C twins.

For every seed, tools/fern_smith.py makes a Fern program and its C twin.
The Fern program is compiled with fernc (optimised) and with fernc -noopt,
both results run on fernvm; the twin is compiled with gcc and run. The three
outputs (standard output and exit status) must agree. A disagreement is
saved, reduced, and reported. Some programs come with a library module
(lib.fern) that they import from; it is compiled the same way and linked
first (fernvm lib.s prog.s).

Usage:

  difftest.py [--seeds A-B | --start S --count N] [--time-budget SEC]
              [--sizes LO-HI] [--jobs J] [--out DIR] [--no-reduce]
              [--reduce-time SEC] [--fernc PATH] [--fernvm PATH] [--cc CC]
              [--timeout SEC] [--no-exact] [-v]

  --seeds A-B      seeds A to B inclusive (default 1-1000)
  --start, --count the same as --seeds S-(S+N-1)
  --time-budget    start no new seed after this many seconds (the seeds
                   not run are not counted)
  --sizes LO-HI    program sizes; seed s gets LO + s % (HI - LO + 1)
                   (default 1-6)
  --jobs J         worker processes (default: number of CPUs)
  --out DIR        where disagreements are saved, one directory per seed
                   (default /tmp/difftest-failures)
  --no-reduce      save disagreements without reducing them
  --reduce-time    time limit for reducing one case (default 600)
  --fernc, --fernvm  the programs under test (default build/release/...);
                   they are copied at the start, so the build may change
                   during a run
  --timeout SEC    limit for each compilation and run (default 10)
  --no-exact       skip the third run of the optimised build under
                   fernvm --stats

Kinds of outcome:

  agree            all three agree
  opt-vs-noopt     the optimised and unoptimised programs behave differently
  vm-vs-c          both Fern builds agree with each other but not with C
  fused-vs-exact   the optimised build behaves differently under
                   fernvm --stats, which turns off instruction fusion
  compile-reject   fernc rejects the program (status 1)
  compile-crash    fernc fails otherwise (status 2, a signal)
  vm-error         fernvm stops with a load or runtime error
  vm-timeout       a Fern build runs past the time limit
  skipped          a problem on the C side (gcc fails, the twin times out
                   or crashes): a generator defect, counted separately

A saved case holds prog.fern, prog.c (and lib.fern), the three outputs,
info.txt, and after reduction reduced.fern, reduced.c (reduced-lib.fern)
and reduced-info.txt. The reducer
removes statements, declarations, functions and expressions (the latter
become plain constants) through the generator's --drop option, so the
reduced Fern program and its twin stay equivalent; it keeps a change only
when the program still compiles everywhere and shows the same kind of
disagreement.
"""

import argparse
import multiprocessing
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import fern_smith  # noqa: E402


def run(cmd, timeout, cwd=None):
    """Runs cmd; returns (status, stdout, stderr). Status None: timed out;
    negative: killed by that signal."""
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=timeout, cwd=cwd)
        return p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        return None, e.stdout or b'', e.stderr or b''


def norm(out):
    # the sign of a NaN is not worth a report
    return out.replace(b'-nan', b'nan')


class Runner:
    def __init__(self, opts, workdir):
        self.o = opts
        self.dir = workdir

    def path(self, name):
        return os.path.join(self.dir, name)

    def check(self, fern, c, lib=None):
        """Compiles and runs one program (with its library module, if
        any) and its twin. Returns a dict of results."""
        o = self.o
        res = {}
        with open(self.path('prog.fern'), 'w') as f:
            f.write(fern)
        with open(self.path('prog.c'), 'w') as f:
            f.write(c)
        if lib:
            with open(self.path('lib.fern'), 'w') as f:
                f.write(lib)
        elif os.path.exists(self.path('lib.fern')):
            os.unlink(self.path('lib.fern'))
        self.mods = {}
        for mode, flags in (('opt', []), ('noopt', ['-noopt'])):
            files = []
            for name in (['lib'] if lib else []) + ['prog']:
                s = self.path('%s-%s.s' % (name, mode))
                if os.path.exists(s):
                    os.unlink(s)
                st, out, err = run([o.fernc] + flags +
                                   [self.path(name + '.fern'), '-o', s], o.timeout)
                files.append(s)
                res[mode + '_cc'] = (st, err)
                if st != 0:
                    break
            # the library first: its __init runs before the program's
            self.mods[mode] = files
        exe = self.path('c.out')
        if os.path.exists(exe):
            os.unlink(exe)
        st, out, err = run([o.cc, '-O1', '-fwrapv', '-w', self.path('prog.c'),
                            '-o', exe], max(o.timeout, 60))
        res['c_cc'] = (st, err)
        if st == 0:
            res['c_run'] = run([exe], o.timeout)
        for mode in ('opt', 'noopt'):
            if res[mode + '_cc'][0] == 0:
                res[mode + '_run'] = run([o.fernvm] + self.mods[mode], o.timeout)
        if res['opt_cc'][0] == 0 and o.exact:
            # --stats turns off the fusion of instruction sequences
            res['exact_run'] = run([o.fernvm, '--stats'] + self.mods['opt'],
                                   o.timeout)
        return res


def first_error(err):
    for line in err.decode('utf-8', 'replace').splitlines():
        if line.startswith(('Error:', 'error', 'fernc:', 'terminate')) or \
                'rror' in line:
            return line.strip()
    return err.decode('utf-8', 'replace').strip()[:200]


def outcome(res):
    """Classifies a result. Returns (kind, signature, detail)."""
    cst = res['c_cc'][0]
    if cst != 0:
        return 'skipped', ('gcc',), 'gcc failed: ' + first_error(res['c_cc'][1])
    crun = res['c_run']
    if crun[0] is None:
        return 'skipped', ('c-timeout',), 'the C twin timed out'
    if crun[0] < 0:
        return 'skipped', ('c-crash',), 'the C twin crashed: %s' % crun[0]
    for mode in ('opt', 'noopt'):
        st, err = res[mode + '_cc']
        if st is None:
            return 'compile-crash', (mode, 'timeout'), 'fernc %s timed out' % mode
        if st == 1:
            msg = first_error(err)
            return 'compile-reject', (mode, msg.split(':')[-1].strip()[:60]), \
                'fernc %s rejects: %s' % (mode, msg)
        if st != 0:
            msg = first_error(err)
            return 'compile-crash', (mode, st), \
                'fernc %s exits with %s: %s' % (mode, st, msg)
    c = (norm(crun[1]), crun[0])
    runs = {}
    for mode in ('opt', 'noopt'):
        st, out, err = res[mode + '_run']
        if st is None:
            return 'vm-timeout', (mode,), 'fernvm %s timed out' % mode
        if st < 0 or (st in (2, 3) and b'fernvm:' in err):
            e = err.decode('utf-8', 'replace').strip().splitlines()
            msg = e[-1] if e else str(st)
            key = msg.split(' at ')[0]
            return 'vm-error', (mode, key), 'fernvm %s: %s' % (mode, msg)
        runs[mode] = (norm(out), st)
    if runs['opt'] != runs['noopt']:
        side = 'noopt' if runs['noopt'] == c else (
            'opt' if runs['opt'] == c else 'none')
        return 'opt-vs-noopt', (side,), \
            'optimised and unoptimised disagree (%s agrees with C)' % side
    if runs['opt'] != c:
        return 'vm-vs-c', (), 'both Fern builds disagree with C'
    if 'exact_run' in res:
        st, out, err = res['exact_run']
        if st is None:
            return 'vm-timeout', ('exact',), 'fernvm --stats timed out'
        if (norm(out), st) != runs['opt']:
            return 'fused-vs-exact', (), \
                'fernvm with and without --stats (fusion) disagree'
    return 'agree', (), ''


def describe(res):
    lines = []
    for mode in ('opt', 'noopt'):
        st, err = res[mode + '_cc']
        lines.append('fernc %s: status %s' % (mode, st))
        if err:
            lines.append(err.decode('utf-8', 'replace').rstrip())
        if mode + '_run' in res:
            st, out, err = res[mode + '_run']
            lines.append('fernvm %s: status %s, %d bytes of output' % (
                mode, st, len(out)))
            if err:
                lines.append(err.decode('utf-8', 'replace').rstrip())
    if 'c_run' in res:
        st, out, err = res['c_run']
        lines.append('C twin: status %s, %d bytes of output' % (st, len(out)))
    return '\n'.join(lines) + '\n'


def save_outputs(res, d, prefix=''):
    for key, name in (('opt_run', 'opt'), ('noopt_run', 'noopt'), ('c_run', 'c')):
        if key in res:
            st, out, err = res[key]
            with open(os.path.join(d, prefix + name + '.out'), 'wb') as f:
                f.write(out)
                f.write(b'\n=== status %s\n' % str(st).encode())
                if err:
                    f.write(b'=== stderr\n' + err)


def reduce_case(runner, seed, size, kind, sig, limit):
    """Delta debugging over the generator's units. Returns the drop set."""
    n = fern_smith.generate(seed, size)[2]
    drop = set()
    deadline = time.time() + limit
    tests = 0

    def interesting(d):
        nonlocal tests
        tests += 1
        f, c, _, lib = fern_smith.generate(seed, size, d)
        k, s, _ = outcome(runner.check(f, c, lib))
        return k == kind and s == sig

    chunk = max(1, n // 2)
    while time.time() < deadline:
        progress = False
        i = 1
        while i <= n and time.time() < deadline:
            cand = set(range(i, min(n, i + chunk - 1) + 1)) - drop
            if cand and interesting(drop | cand):
                drop |= cand
                progress = True
            i += chunk
        if chunk == 1 and not progress:
            break
        if not progress or chunk > 1:
            chunk = max(1, chunk // 2)
    return drop, tests


def work(args):
    seed, opts = args
    if opts.deadline and time.time() > opts.deadline:
        return None
    lo, hi = opts.sizes
    size = lo + seed % (hi - lo + 1)
    wd = tempfile.mkdtemp(prefix='difftest-')
    try:
        try:
            fern, c, _, lib = fern_smith.generate(seed, size)
        except Exception as e:  # a generator defect
            return seed, size, 'skipped', 'generator: %r' % e, None
        runner = Runner(opts, wd)
        t0 = time.time()
        try:
            res = runner.check(fern, c, lib)
        except OSError as e:
            return seed, size, 'skipped', 'cannot run: %s' % e, None
        kind, sig, detail = outcome(res)
        if kind in ('agree',) or (kind == 'skipped' and not opts.keep_skipped):
            return seed, size, kind, detail, None
        d = os.path.join(opts.out, 'seed-%d' % seed)
        os.makedirs(d, exist_ok=True)
        for name in ('prog.fern', 'prog.c') + (('lib.fern',) if lib else ()):
            shutil.copy(os.path.join(wd, name), d)
        save_outputs(res, d)
        with open(os.path.join(d, 'info.txt'), 'w') as f:
            f.write('seed %d size %d\nkind %s\n%s\n\n%s' % (
                seed, size, kind, detail, describe(res)))
        reduced = None
        if not opts.no_reduce and kind not in ('skipped', 'vm-timeout') and \
                not (kind == 'compile-crash' and sig[1] == 'timeout'):
            try:
                drop, tests = reduce_case(runner, seed, size, kind, sig,
                                          opts.reduce_time)
            except OSError as e:
                return seed, size, kind, detail + ' (reduction failed: %s)' % e, None
            f2, c2, _, lib2 = fern_smith.generate(seed, size, drop)
            res2 = runner.check(f2, c2, lib2)
            k2, s2, det2 = outcome(res2)
            with open(os.path.join(d, 'reduced.fern'), 'w') as f:
                f.write(f2)
            if lib2:
                with open(os.path.join(d, 'reduced-lib.fern'), 'w') as f:
                    f.write(lib2)
            with open(os.path.join(d, 'reduced.c'), 'w') as f:
                f.write(c2)
            save_outputs(res2, d, 'reduced-')
            with open(os.path.join(d, 'reduced-info.txt'), 'w') as f:
                f.write('seed %d size %d\nkind %s (%s)\n%d tests, %.0f s\n'
                        'units left out (fern_smith.py --drop): %s\n\n%s' % (
                            seed, size, k2, det2, tests, time.time() - t0,
                            ranges(drop),
                            describe(res2)))
            reduced = os.path.join(d, 'reduced.fern')
        return seed, size, kind, detail, reduced
    finally:
        shutil.rmtree(wd, ignore_errors=True)


def ranges(nums):
    """1,2,3,5 -> '1-3,5'"""
    out = []
    for n in sorted(nums):
        if out and out[-1][1] == n - 1:
            out[-1][1] = n
        else:
            out.append([n, n])
    return ','.join('%d' % a if a == b else '%d-%d' % (a, b) for a, b in out)


def parse_range(text):
    a, _, b = text.partition('-')
    return int(a), int(b or a)


def main():
    ap = argparse.ArgumentParser(
        description='Differential testing of fernc against GNU C twins.')
    ap.add_argument('--seeds', type=parse_range)
    ap.add_argument('--start', type=int)
    ap.add_argument('--count', type=int)
    ap.add_argument('--time-budget', type=float)
    ap.add_argument('--sizes', type=parse_range, default=(1, 6))
    ap.add_argument('--jobs', type=int, default=os.cpu_count() or 2)
    ap.add_argument('--out', default='/tmp/difftest-failures')
    ap.add_argument('--no-reduce', action='store_true')
    ap.add_argument('--reduce-time', type=float, default=600)
    ap.add_argument('--keep-skipped', action='store_true',
                    help='save the C-side problems too')
    ap.add_argument('--fernc', default=os.path.join(ROOT, 'build/release/fernc'))
    ap.add_argument('--fernvm', default=os.path.join(ROOT, 'build/release/fernvm'))
    ap.add_argument('--cc', default='gcc')
    ap.add_argument('--timeout', type=float, default=10)
    ap.add_argument('--no-exact', dest='exact', action='store_false',
                    help='skip the third run under fernvm --stats')
    ap.add_argument('-v', '--verbose', action='store_true')
    o = ap.parse_args()
    if o.start is not None:
        first, last = o.start, o.start + (o.count or 1000) - 1
    elif o.seeds:
        first, last = o.seeds
    else:
        first, last = 1, 1000
    os.makedirs(o.out, exist_ok=True)
    # work on copies, so that a rebuild during a long run does not get in
    # the way
    bindir = tempfile.mkdtemp(prefix='difftest-bin-')
    for name in ('fernc', 'fernvm'):
        dst = os.path.join(bindir, name)
        shutil.copy2(getattr(o, name), dst)
        setattr(o, name, dst)
    counts = {}
    found = []
    t0 = time.time()

    # the pool takes tasks ahead of time, so the workers check the deadline
    o.deadline = t0 + o.time_budget if o.time_budget else None

    def tasks():
        for s in range(first, last + 1):
            yield (s, o)

    total = 0
    with multiprocessing.Pool(o.jobs) as pool:
        for result in pool.imap_unordered(work, tasks(), chunksize=1):
            if result is None:
                continue
            seed, size, kind, detail, reduced = result
            total += 1
            counts[kind] = counts.get(kind, 0) + 1
            if kind != 'agree':
                found.append((seed, size, kind, detail, reduced))
                if kind != 'skipped' or o.verbose:
                    print('seed %d (size %d): %s: %s%s' % (
                        seed, size, kind, detail,
                        ' -> ' + reduced if reduced else ''), flush=True)
            if o.verbose or total % 500 == 0:
                print('... %d programs, %.0f s, %s' % (
                    total, time.time() - t0,
                    ', '.join('%s %d' % kv for kv in sorted(counts.items()))),
                    flush=True)
    shutil.rmtree(bindir, ignore_errors=True)
    print()
    print('programs run: %d in %.0f s (seeds %d-%d%s, sizes %d-%d)' % (
        total, time.time() - t0, first, last,
        ', time budget %.0f s' % o.time_budget if o.time_budget else '',
        o.sizes[0], o.sizes[1]))
    for k in ('agree', 'opt-vs-noopt', 'vm-vs-c', 'fused-vs-exact', 'compile-reject',
              'compile-crash', 'vm-error', 'vm-timeout', 'skipped'):
        print('  %-15s %d' % (k, counts.get(k, 0)))
    if found:
        print('disagreements saved under %s' % o.out)
    return 0 if all(k in ('agree',) for k in counts) else 1


if __name__ == '__main__':
    sys.exit(main())
