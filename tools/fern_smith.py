#!/usr/bin/env python3
"""Random program generator for differential testing of fernc.

Writes a random, valid Fern program together with a GNU C twin that prints
exactly the same text and exits with the same status. Both are built from
the same random choices, so they agree by construction; any difference in
behaviour points at the compiler, the machine or this generator.

Usage:

  fern_smith.py --seed N [--size S] [-o DIR]

  --seed N   random seed (the same seed and size always give the same pair)
  --size S   rough program size, 1 (tiny) to 10 (large); default 3
  -o DIR     write DIR/prog.fern and DIR/prog.c, and DIR/lib.fern when the
             program has a library module; without it the programs are
             printed to standard output, the Fern one first, then the
             library after a line "//// library module ////", then the C
             twin after a line "//// C twin ////"
  --drop L   leave out the numbered units in L (a list such as 3,7-12):
             statements, declarations, functions, expressions (which become
             plain constants). Used by the reducer of difftest.py; the
             program is generated as before and only its text changes, so
             the twin stays equivalent.
  --keepalive  also call, in dead code, every function that is called
             already (see force_call): for a fernvm that does not load a
             program with an unreferenced function

The C twin is meant for `gcc -O1 -fwrapv -w prog.c`. It keeps Fern's
semantics where C differs or leaves things open:

- evaluation order: Fern evaluates operands and arguments left to right and
  the value of an indexed assignment before its indices; wherever an operand
  contains a call, the twin evaluates the operands into temporaries in that
  order (GNU statement expressions);
- division and remainder go through helpers (INT_MIN / -1, INT_MIN % -1);
  divisors are never zero by construction;
- float to int conversion goes through a helper that truncates, maps NaN to
  0 and saturates; int to float conversion goes through a helper that GCC
  cannot see into (GCC folds 0.0 - (double)i to -(double)i, wrong for 0);
- arrays are flat in the twin and indexed in row-major order; local arrays
  start zeroed like Fern's;
- every name is mangled, so Fern's shadowing rules never meet C's.

Programs terminate by construction: loops run a bounded number of times,
recursion carries an explicit depth, and a cost estimate keeps calls inside
loops from multiplying beyond a budget.
"""

import argparse
import os
import random
import sys

MAXDIM = 6           # largest extent of any array dimension
FUN_BUDGET = 4000    # cost units a generated function may spend
MAIN_BUDGET = 40000  # the same for main
REC_MAX_DEPTH = 3    # largest depth argument passed to a recursive function
REC_BRANCH = 2.0     # recursive calls per activation, summed over loops

VAR_NAMES = ['a', 'b', 'c', 'd', 'e', 'g', 'h', 'k', 'm', 'n', 'p', 'q',
             'r', 's', 't', 'u', 'v', 'x', 'y', 'z', 'acc', 'sum', 'tmp',
             'val', 'lo', 'hi', 'mid', 'flag', 'ok', 'res', 'base', 'sz',
             'idx', 'total', 'bias', 'hit', 'step', 'last']
DIM_NAMES = ['n', 'm', 'rows', 'cols', 'len', 'w', 'dim', 'size', 'ext']
LOOP_NAMES = ['i', 'j', 'k', 'i', 'j', 'ii', 'jj']
FUN_NAMES = ['f', 'g', 'h', 'calc', 'mix', 'walk', 'scan', 'fold', 'pick',
             'probe', 'apply', 'twist', 'shift', 'merge', 'spin', 'grow',
             'tally', 'peek', 'poke', 'churn', 'blend', 'stir', 'trace',
             'sift', 'knit', 'weave', 'hop', 'skip', 'jump', 'dive',
             'f_g', 'g_h', 'main_f', 'h_f']

CTYPE = {'int': 'int', 'float': 'double', 'bool': 'bool'}
PREC_OR, PREC_AND, PREC_EQ, PREC_REL, PREC_ADD, PREC_MUL, PREC_UN, PREC_PRIM = \
    1, 2, 3, 4, 5, 6, 7, 8
OP_PREC = {'||': PREC_OR, '&&': PREC_AND, '==': PREC_EQ, '!=': PREC_EQ,
           '<': PREC_REL, '<=': PREC_REL, '>': PREC_REL, '>=': PREC_REL,
           '+': PREC_ADD, '-': PREC_ADD, '*': PREC_MUL, '/': PREC_MUL,
           '%': PREC_MUL}

C_PRELUDE = r'''#include <stdio.h>
#include <stdbool.h>
#include <string.h>
#include <limits.h>

static void print_int(int n) { printf("%d", n); }
static void print_float(double x) {
    char b[64];
    snprintf(b, sizeof b, "%.12g", x);
    if (strspn(b, "0123456789-") == strlen(b)) strcat(b, ".0");
    fputs(b, stdout);
}
static void print_bool(bool b) { fputs(b ? "true" : "false", stdout); }
static void print_char(int c) { putchar((unsigned char)c); }
static void print_space(void) { putchar(' '); }
static void print_newline(void) { putchar('\n'); }
static int fern_div(int a, int b) {
    if (b == -1) return (int)(0u - (unsigned)a);
    return a / b;
}
static int fern_rem(int a, int b) {
    if (b == -1) return 0;
    return a % b;
}
/* GCC folds 0.0 - (double)i to -(double)i (and 0.0 + -(double)i likewise),
   which gives -0.0 for i == 0; converting out of its sight avoids that. */
__attribute__((noipa)) static double fern_i2f(int i) { return (double)i; }
static int fern_f2i(double x) {
    if (x != x) return 0;
    if (x >= 2147483648.0) return INT_MAX;
    if (x <= -2147483649.0) return INT_MIN;
    return (int)x;
}
'''

FERN_PRELUDE = '''extern void print_int(int n);
extern void print_float(float x);
extern void print_bool(bool b);
extern void print_char(int c);
extern void print_space();
extern void print_newline();
'''


class Var:
    """A variable as the generator sees it.

    kind: global, param, local, dim (array extent parameter), size (local
    extent variable), counter (loop counter owned by loop statements),
    depth (recursion depth parameter) or loop (for-loop variable).
    """

    def __init__(self, fname, cname, ty, kind, owner, dims=None):
        self.fname = fname
        self.cname = cname
        self.ty = ty
        self.kind = kind
        self.owner = owner
        self.dims = dims          # list of Size for arrays, else None
        self.maxv = None          # upper bound for size/dim variables
        self.lo = None            # for-loop variables: value range
        self.hi = None
        self.range_of = None      # for-loop variables: Size they index
        self.fillable = False     # whole-array assignment allowed

    @property
    def is_array(self):
        return self.dims is not None

    @property
    def writable(self):
        return self.dims is None and self.kind in ('global', 'param', 'local')


class Size:
    """One array extent: a constant, or a read-only int variable."""

    def __init__(self, const=None, var=None):
        self.const = const
        self.var = var

    def maxv(self):
        return self.const if self.var is None else self.var.maxv

    def ctext(self):
        return str(self.const) if self.var is None else self.var.cname


class Func:
    def __init__(self, fname, cname, ret, parent, depth):
        self.fname = fname
        self.cname = cname
        self.ret = ret
        self.parent = parent
        self.depth = depth        # 0 for top level
        self.params = []          # Var, in Fern order (arrays carry dims)
        self.env = None
        self.children = []
        self.done = False
        self.cost = 1.0
        self.rec = False          # carries a depth parameter
        self.dvar = None
        self.rec_weight = 0.0     # recursive calls per activation
        self.carrier = False      # a child that calls its recursive parent
        self.carrier_candidate = False  # a child of a recursive function
        self.carrier_sites = 0    # its calls of that parent
        self.counters = []
        self.is_main = False
        self.effect = False       # a small function for && and || operands
        self.called = False       # some call of it has been generated
        self.hidden = False       # uncallable, and unused: not written out
        self.gone = False         # left out by the reducer


class Env:
    def __init__(self, parent):
        self.parent = parent
        self.vars = {}
        self.funs = {}

    def var(self, name):
        e = self
        while e is not None:
            if name in e.vars:
                return e.vars[name]
            e = e.parent
        return None

    def fun(self, name):
        e = self
        while e is not None:
            if name in e.funs:
                return e.funs[name]
            e = e.parent
        return None

    def visible_vars(self):
        seen = {}
        e = self
        while e is not None:
            for n, v in e.vars.items():
                if n not in seen:
                    seen[n] = v
            e = e.parent
        return list(seen.values())

    def visible_funs(self):
        seen = {}
        e = self
        while e is not None:
            for n, f in e.funs.items():
                if n not in seen:
                    seen[n] = f
            e = e.parent
        return list(seen.values())

    def sees(self, v):
        return self.var(v.fname) is v


class Ex:
    """An expression: Fern text, C text, type, whether it contains a call."""

    def __init__(self, f, c, ty, calls=False, prec=PREC_PRIM, lit=None):
        self.f = f
        self.c = c
        self.ty = ty
        self.calls = calls
        self.prec = prec
        self.lit = lit            # the literal value, for literals


class Ctx:
    def __init__(self, func, env, mult=1.0, loopdepth=0, calls=True):
        self.func = func
        self.env = env
        self.mult = mult
        self.loopdepth = loopdepth
        self.calls = calls
        self.busy = set()         # counters used by enclosing loops
        self.rec_target = None    # recursive function callable from here

    def inner(self, env=None, trips=1):
        c = Ctx(self.func, env or self.env, self.mult * max(trips, 1),
                self.loopdepth + (1 if trips != 1 else 0), self.calls)
        c.busy = set(self.busy)
        c.rec_target = self.rec_target
        if trips != 1 and self.func.carrier_candidate:
            c.rec_target = None
        return c


def indent(lines, n=1):
    pad = '    ' * n
    return [pad + l if l else l for l in lines]


class Gen:
    def __init__(self, seed, size, drop=(), keepalive=False):
        self.keepalive = keepalive
        self.r = random.Random(seed)
        self.drop = set(drop)
        self.units = 0
        self.size = max(1, min(10, size))
        self.uid = 0
        self.topenv = Env(None)
        self.globals = []
        self.global_order = []    # (fern lines, c init lines) in source order
        self.funcs = []           # top-level functions, generation order
        self.exported = set()        # exported variables
        self.exported_funs = set()   # exported functions
        self.lib_mode = False
        self.lib = None
        self.extern_lines = []
        self.extern_c = []

    # ----- names -------------------------------------------------------

    def new_id(self):
        self.uid += 1
        return self.uid

    def cvar(self, name):
        return 'v%d_%s' % (self.new_id(), name)

    def temp(self):
        return 't%d' % self.new_id()

    def pick_name(self, pool, taken):
        r = self.r
        for _ in range(20):
            n = r.choice(pool)
            if n not in taken:
                return n
        n = r.choice(pool)
        while n in taken:
            n = n + str(r.randint(0, 9))
        return n

    # ----- helpers -----------------------------------------------------

    def unit(self):
        """Numbers a piece of the program that the reducer may remove.
        Returns True when it is to be left out of the output. Everything is
        still generated, so the random choices stay the same."""
        self.units += 1
        return self.units in self.drop

    def plain(self, ty):
        t = {'int': '0', 'float': '0.0', 'bool': 'false'}[ty]
        return Ex(t, t, ty, lit=0)

    def chance(self, p):
        return self.r.random() < p

    def lit_int(self):
        r = self.r
        if self.chance(0.02):
            return self.int_min()
        v = r.choice([0, 0, 1, 1, 2, 3, 4, 5, 7, 9, 10, 13, 17, 100, 255, 256,
                      1000, 4096, 65535, 65536, 46341, 1000000, 123456789,
                      1073741824, 2147483647, 2147483646, r.randint(0, 50),
                      r.randint(0, 2000), r.randint(0, 2147483647)])
        return Ex(str(v), str(v), 'int', lit=v)

    def lit_float(self):
        r = self.r
        t = r.choice(['0.5', '1.5', '2.0', '0.25', '3.75', '10.0', '0.1',
                      '100.125', '1.', '.5', '3.14159265358979', '123456.789',
                      '0.0', '7.0', '1000000.0', '0.001', '2.5', '1e', '1e'])
        if t == '1e':
            t = '%d.%d' % (r.randint(0, 999), r.randint(0, 999))
        return Ex(t, t, 'float', lit=t)

    def lit_bool(self):
        v = self.chance(0.5)
        t = 'true' if v else 'false'
        return Ex(t, t, 'bool', lit=v)

    def literal(self, ty):
        if ty == 'int':
            return self.lit_int()
        if ty == 'float':
            return self.lit_float()
        return self.lit_bool()

    def paren(self, e, need):
        extra = self.chance(0.08)
        if e.prec < need or (e.prec < PREC_PRIM and extra):
            return '(' + e.f + ')'
        return e.f

    def seq(self, parts, build):
        """C text evaluating the Ex list parts left to right, then build()
        applied to the C texts holding their values."""
        if not any(p.calls for p in parts):
            return build([p.c for p in parts])
        decls = []
        names = []
        for p in parts:
            if p.lit is not None:
                names.append(p.c)
                continue
            t = self.temp()
            decls.append('%s %s = %s;' % (CTYPE[p.ty], t, p.c))
            names.append(t)
        return '({ %s %s; })' % (' '.join(decls), build(names))

    # ----- expressions -------------------------------------------------

    def binop(self, op, l, r, ty):
        p = OP_PREC[op]
        f = '%s %s %s' % (self.paren(l, p), op, self.paren(r, p + 1))
        calls = l.calls or r.calls
        if op in ('&&', '||'):
            c = '(%s %s %s)' % (l.c, op, r.c)
        elif op == '/' and l.ty == 'int':
            c = self.seq([l, r], lambda a: 'fern_div(%s, %s)' % tuple(a))
        elif op == '%':
            c = self.seq([l, r], lambda a: 'fern_rem(%s, %s)' % tuple(a))
        elif l.ty == 'bool' and op in ('+', '*'):
            cop = '|' if op == '+' else '&'
            c = self.seq([l, r], lambda a: '(bool)((%s) %s (%s))' % (a[0], cop, a[1]))
        else:
            c = self.seq([l, r], lambda a: '((%s) %s (%s))' % (a[0], op, a[1]))
        return Ex(f, c, ty, calls, p)

    def unop(self, op, e):
        f = op + self.paren(e, PREC_UN)
        wrap = self.chance(0.5)
        if f.startswith('--'):
            f = '-(' + e.f + ')' if wrap else f
        if op == '-':
            c = '(-(%s))' % e.c
        else:
            c = '(!(%s))' % e.c
        return Ex(f, c, e.ty, e.calls, PREC_UN)

    def cast(self, ty, e):
        f = '(%s)%s' % (ty, self.paren(e, PREC_UN))
        src = e.ty
        if ty == src:
            c = '(%s)' % e.c
        elif ty == 'int' and src == 'float':
            c = 'fern_f2i(%s)' % e.c
        elif ty == 'int' and src == 'bool':
            c = '((int)(%s))' % e.c
        elif ty == 'float':
            c = 'fern_i2f(%s)' % e.c
        elif src == 'int':
            c = '((%s) != 0)' % e.c
        else:
            c = '((%s) != 0.0)' % e.c
        return Ex(f, c, ty, e.calls, PREC_UN)

    def scalar_vars(self, ctx, ty):
        return [v for v in ctx.env.visible_vars()
                if v.ty == ty and not v.is_array]

    def array_vars(self, ctx, ty=None):
        return [v for v in ctx.env.visible_vars()
                if v.is_array and (ty is None or v.ty == ty)]

    def small(self, ctx, k, d):
        """An int expression within [-(k - 1), k - 1]: (e % k)."""
        e = self.expr(ctx, 'int', d)
        return self.binop('%', e, Ex(str(k), str(k), 'int', lit=k), 'int')

    def index_for(self, ctx, size, d):
        """An index that is in range for the extent size."""
        r = self.r
        cands = []
        for v in ctx.env.visible_vars():
            if v.kind == 'loop' and v.range_of is not None:
                rs = v.range_of
                if rs != 'const' and (rs is size or (rs.var is not None
                                                     and rs.var is size.var)):
                    cands.append(v)
                elif (size.var is None and rs == 'const'
                      and v.lo >= 0 and v.hi <= size.const):
                    cands.append(v)
        if cands and self.chance(0.6):
            v = r.choice(cands)
            return Ex(v.fname, v.cname, 'int')
        if size.var is None:
            if self.chance(0.5) or d <= 0:
                k = r.randint(0, size.const - 1)
                return Ex(str(k), str(k), 'int', lit=k)
            s = Ex(str(size.const), str(size.const), 'int', lit=size.const)
        else:
            if not ctx.env.sees(size.var) or d <= 0 or self.chance(0.2):
                return Ex('0', '0', 'int', lit=0)
            s = Ex(size.var.fname, size.var.cname, 'int')
        e = self.expr(ctx, 'int', d - 1)
        inner = self.binop('+', self.binop('%', e, s, 'int'), s, 'int')
        return self.binop('%', inner, s, 'int')

    def linear(self, arr, idx_c):
        lin = idx_c[0]
        for k in range(1, len(idx_c)):
            lin = '(%s) * %s + (%s)' % (lin, arr.dims[k].ctext(), idx_c[k])
        return lin

    def elem_read(self, ctx, arr, d):
        idx = [self.index_for(ctx, s, d) for s in arr.dims]
        f = '%s[%s]' % (arr.fname, ', '.join(i.f for i in idx))
        c = self.seq(idx, lambda a: '%s[%s]' % (arr.cname, self.linear(arr, a)))
        return Ex(f, c, arr.ty, any(i.calls for i in idx))

    def leaf(self, ctx, ty):
        r = self.r
        vs = self.scalar_vars(ctx, ty)
        if vs and self.chance(0.65):
            v = r.choice(vs)
            return Ex(v.fname, v.cname, ty)
        arrs = self.array_vars(ctx, ty)
        if arrs and self.chance(0.3):
            return self.elem_read(ctx, r.choice(arrs), 0)
        return self.literal(ty)

    def callees(self, ctx, ret):
        out = []
        budget = MAIN_BUDGET if ctx.func.is_main else FUN_BUDGET
        for f in ctx.env.visible_funs():
            if not f.done or f.is_main or f.ret != ret:
                continue
            if f.carrier and ctx.func is not f.parent:
                continue
            if f.carrier and ctx.loopdepth > 0:
                continue
            if f.carrier and (ctx.func.rec_weight + ctx.mult * f.carrier_sites
                              > REC_BRANCH):
                continue
            if ctx.func.cost + ctx.mult * (f.cost + 1) > budget:
                continue
            if not self.can_pass_arrays(ctx, f):
                continue
            out.append(f)
        return out

    def can_pass_arrays(self, ctx, f):
        for p in f.params:
            if p.is_array and not self.arrays_like(ctx, p):
                return False
        return True

    def arrays_like(self, ctx, p):
        # the extents travel with the array: implicitly in Fern, as C
        # variables (reachable from nested functions) in the twin
        return [a for a in self.array_vars(ctx, p.ty)
                if len(a.dims) == len(p.dims)]

    def call(self, ctx, f, d, depth_arg=None):
        args = []
        cargs = []
        fargs = []
        if f.rec:
            if depth_arg is None:
                k = self.r.randint(0, REC_MAX_DEPTH)
                depth_arg = Ex(str(k), str(k), 'int', lit=k)
        for p in f.params:
            if p.is_array:
                a = self.r.choice(self.arrays_like(ctx, p))
                fargs.append(a.fname)
                for s in a.dims:
                    cargs.append(('const', s.ctext()))
                cargs.append(('const', a.cname))
            elif p.kind == 'depth':
                fargs.append(depth_arg.f)
                args.append(depth_arg)
                cargs.append(('ex', depth_arg))
            else:
                e = self.expr(ctx, p.ty, d)
                fargs.append(e.f)
                args.append(e)
                cargs.append(('ex', e))
        calls_in = any(e.calls for e in args)
        ff = '%s(%s)' % (f.fname, ', '.join(fargs))
        exs = [x for k, x in cargs if k == 'ex']

        def build(vals):
            it = iter(vals)
            out = []
            for k, x in cargs:
                out.append(next(it) if k == 'ex' else x)
            return '%s(%s)' % (f.cname, ', '.join(out))
        c = self.seq(exs, build) if calls_in else build([x.c for x in exs])
        ctx.func.cost += ctx.mult * (f.cost + 1)
        f.called = True
        if f.carrier:
            ctx.func.rec_weight += ctx.mult * f.carrier_sites
        return Ex(ff, c, f.ret, True)

    def rec_guard(self, ctx, d):
        """d > 0 && R(d - 1, ...) <comparison>: a guarded recursive call."""
        R = ctx.rec_target
        dv = R.dvar
        dm1 = Ex('%s - 1' % dv.fname, '(%s - 1)' % dv.cname, 'int',
                 prec=PREC_ADD)
        callx = self.call(ctx, R, d - 1, depth_arg=dm1)
        self.note_rec(ctx)
        g = Ex('%s > 0' % dv.fname, '(%s > 0)' % dv.cname, 'bool',
               prec=PREC_REL)
        if R.ret == 'bool':
            rhs = callx
        elif R.ret == 'void':
            return None
        else:
            rhs = self.binop(self.r.choice(['<', '>', '==', '!=', '>=']),
                             callx, self.literal(R.ret), 'bool')
        return self.binop('&&', g, rhs, 'bool')

    def note_rec(self, ctx):
        if ctx.func is ctx.rec_target:
            ctx.func.rec_weight += ctx.mult
        else:
            ctx.func.carrier_sites += 1

    def rec_ok(self, ctx):
        R = ctx.rec_target
        if R is None:
            return False
        if not self.can_pass_arrays(ctx, R):
            return False
        if not ctx.env.sees(R.dvar) or ctx.env.fun(R.fname) is not R:
            return False
        if ctx.func is R:
            return R.rec_weight + ctx.mult <= REC_BRANCH
        return ctx.loopdepth == 0 and ctx.func.carrier_sites < 1

    def expr(self, ctx, ty, d):
        gone = self.unit()
        e = self.expr1(ctx, ty, d)
        return self.plain(ty) if gone else e

    def expr1(self, ctx, ty, d):
        r = self.r
        if d <= 0 or self.chance(0.22):
            return self.leaf(ctx, ty)
        if ctx.calls and self.chance(0.12):
            cs = self.callees(ctx, ty)
            if cs:
                return self.call(ctx, r.choice(cs), d - 1)
        if ty == 'int':
            return self.int_expr(ctx, d)
        if ty == 'float':
            return self.float_expr(ctx, d)
        return self.bool_expr(ctx, d)

    def divisor(self, ctx, d):
        r = self.r
        k = r.random()
        if k < 0.4:
            v = r.choice([1, -1, 2, 3, 7, -3, 10, 1000, 65536, 2147483647])
            if v < 0:
                return self.unop('-', Ex(str(-v), str(-v), 'int', lit=-v))
            return Ex(str(v), str(v), 'int', lit=v)
        kk = r.randint(2, 9)
        s = self.small(ctx, kk, d)
        kx = Ex(str(kk), str(kk), 'int', lit=kk)
        if k < 0.8:
            return self.binop('+', s, kx, 'int')
        return self.binop('-', s, kx, 'int')

    def int_min(self):
        return Ex('-2147483647 - 1', '(-2147483647 - 1)', 'int', prec=PREC_ADD)

    def int_expr(self, ctx, d):
        r = self.r
        k = r.randint(0, 17)
        if k == 17:
            # the corner cases of division
            a = self.int_min() if self.chance(0.5) else self.expr(ctx, 'int', d - 1)
            m1 = self.unop('-', Ex('1', '1', 'int', lit=1))
            return self.binop(r.choice(['/', '%']), a, m1, 'int')
        if k <= 5:
            op = r.choice(['+', '-', '*', '+', '*'])
            a = self.expr(ctx, 'int', d - 1)
            if self.chance(0.15):
                # 0 and 1 operands meet the folding identities
                k = r.choice(['0', '1'])
                b = Ex(k, k, 'int', lit=int(k))
            else:
                b = self.expr(ctx, 'int', d - 1)
            if self.chance(0.15):
                a, b = b, a
            return self.binop(op, a, b, 'int')
        if k <= 7:
            op = r.choice(['/', '%'])
            return self.binop(op, self.expr(ctx, 'int', d - 1),
                              self.divisor(ctx, d - 1), 'int')
        if k == 8:
            return self.unop('-', self.expr(ctx, 'int', d - 1))
        if k == 9:
            return self.cast('int', self.float_for_cast(ctx, d - 1))
        if k == 10:
            return self.cast('int', self.expr(ctx, 'bool', d - 1))
        if k == 11 and self.chance(0.3):
            return self.cast('int', self.expr(ctx, 'int', d - 1))
        if k <= 13:
            arrs = self.array_vars(ctx, 'int')
            if arrs:
                return self.elem_read(ctx, r.choice(arrs), d - 1)
        return self.leaf(ctx, 'int')

    def float_for_cast(self, ctx, d):
        e = self.expr(ctx, 'float', d)
        if self.chance(0.85):
            # keep most conversions in range; the rest test saturation
            e = self.binop('/', e, Ex('1000.0', '1000.0', 'float', lit='1000.0'),
                           'float') if self.chance(0.3) else e
        return e

    def float_expr(self, ctx, d):
        r = self.r
        k = r.randint(0, 13)
        if k <= 5:
            op = r.choice(['+', '-', '*', '/', '+', '*'])
            return self.binop(op, self.expr(ctx, 'float', d - 1),
                              self.expr(ctx, 'float', d - 1), 'float')
        if k == 6:
            return self.unop('-', self.expr(ctx, 'float', d - 1))
        if k <= 8:
            return self.cast('float', self.expr(ctx, 'int', d - 1))
        if k == 9:
            return self.cast('float', self.expr(ctx, 'bool', d - 1))
        if k == 10 and self.chance(0.3):
            return self.cast('float', self.expr(ctx, 'float', d - 1))
        if k <= 12:
            arrs = self.array_vars(ctx, 'float')
            if arrs:
                return self.elem_read(ctx, r.choice(arrs), d - 1)
        return self.leaf(ctx, 'float')

    def bool_expr(self, ctx, d, allow_rec=True):
        r = self.r
        if allow_rec and self.rec_ok(ctx) and self.chance(0.25):
            g = self.rec_guard(ctx, d)
            if g is not None:
                return g
        k = r.randint(0, 17)
        if k <= 4:
            t = r.choice(['int', 'int', 'float'])
            op = r.choice(['<', '<=', '>', '>=', '==', '!='])
            return self.binop(op, self.expr(ctx, t, d - 1),
                              self.expr(ctx, t, d - 1), 'bool')
        if k == 5:
            op = r.choice(['==', '!='])
            return self.binop(op, self.expr(ctx, 'bool', d - 1),
                              self.expr(ctx, 'bool', d - 1), 'bool')
        if k <= 8:
            op = r.choice(['&&', '||'])
            left = self.expr(ctx, 'bool', d - 1)
            if ctx.calls and self.chance(0.5):
                right = self.effect_bool(ctx, d - 1)
            else:
                right = self.expr(ctx, 'bool', d - 1)
            return self.binop(op, left, right, 'bool')
        if k == 9:
            return self.unop('!', self.expr(ctx, 'bool', d - 1))
        if k == 10:
            op = r.choice(['+', '*'])
            return self.binop(op, self.expr(ctx, 'bool', d - 1),
                              self.expr(ctx, 'bool', d - 1), 'bool')
        if k == 11:
            return self.cast('bool', self.expr(ctx, 'int', d - 1))
        if k == 12:
            return self.cast('bool', self.expr(ctx, 'float', d - 1))
        if k == 13 and self.chance(0.3):
            return self.cast('bool', self.expr(ctx, 'bool', d - 1))
        if k <= 15:
            arrs = self.array_vars(ctx, 'bool')
            if arrs:
                return self.elem_read(ctx, r.choice(arrs), d - 1)
        return self.leaf(ctx, 'bool')

    def effect_bool(self, ctx, d):
        """A bool operand that calls a function (printing or writing
        globals, most of the time)."""
        r = self.r
        t = r.choice(['bool', 'int', 'int', 'float'])
        cs = self.callees(ctx, t)
        if not cs:
            return self.expr(ctx, 'bool', d)
        effect = [f for f in cs if f.effect]
        f = r.choice(effect if effect and self.chance(0.7) else cs)
        c = self.call(ctx, f, max(d - 1, 0))
        if t == 'bool':
            return c
        return self.binop(r.choice(['<', '>', '==', '!=', '<=']), c,
                          self.expr(ctx, t, max(d - 1, 0)), 'bool')

    # ----- statements --------------------------------------------------

    def edepth(self):
        return self.r.randint(1, 2 + min(self.size, 4) // 2)

    def stmt_assign(self, ctx):
        vs = [v for v in ctx.env.visible_vars() if v.writable]
        if not vs:
            return None
        v = self.r.choice(vs)
        e = self.expr(ctx, v.ty, self.edepth())
        return (['%s = %s;' % (v.fname, e.f)], ['%s = %s;' % (v.cname, e.c)])

    def stmt_incr(self, ctx):
        vs = [v for v in ctx.env.visible_vars() if v.writable and v.ty == 'int']
        if not vs:
            return None
        v = self.r.choice(vs)
        r = self.r
        k = r.choice([1, 1, 2, 5, 100, 1000000, 2000000000])
        form = r.randint(0, 2)
        if form == 0:
            f = '%s = %s + %d;' % (v.fname, v.fname, k)
        elif form == 1:
            f = '%s = %s - %d;' % (v.fname, v.fname, k)
        else:
            f = '%s = %d + %s;' % (v.fname, k, v.fname)
        c = f.replace(v.fname, v.cname)
        return ([f], [c])

    def stmt_elem_assign(self, ctx):
        arrs = self.array_vars(ctx)
        if not arrs:
            return None
        a = self.r.choice(arrs)
        val = self.expr(ctx, a.ty, self.edepth())
        idx = [self.index_for(ctx, s, 2) for s in a.dims]
        f = '%s[%s] = %s;' % (a.fname, ', '.join(i.f for i in idx), val.f)
        tv = self.temp()
        ts = [self.temp() for _ in idx]
        c = '{ %s %s = %s; %s %s[%s] = %s; }' % (
            CTYPE[a.ty], tv, val.c,
            ' '.join('int %s = %s;' % (t, i.c) for t, i in zip(ts, idx)),
            a.cname, self.linear(a, ts), tv)
        return ([f], [c])

    def stmt_fill(self, ctx):
        arrs = [a for a in self.array_vars(ctx) if a.fillable]
        if not arrs:
            return None
        a = self.r.choice(arrs)
        total = 1
        for s in a.dims:
            total *= s.maxv()
        if self.chance(0.5) and all(s.var is None for s in a.dims):
            # an array constant, element by element in row-major order
            elems, cl = self.array_const(ctx, a, calls=ctx.calls)
            return (['%s = %s;' % (a.fname, elems)], cl)
        sub = ctx.inner(trips=total)
        e = self.expr(sub, a.ty, 1 if self.chance(0.7) else 2)
        ctx.func.cost += ctx.mult * total
        counters = [self.temp() for _ in a.dims]
        c = []
        for k, (t, s) in enumerate(zip(counters, a.dims)):
            c.append('for (int %s = 0; %s < %s; %s++)' % (t, t, s.ctext(), t))
        tv = self.temp()
        c.append('{ %s %s = %s; %s[%s] = %s; }' % (
            CTYPE[a.ty], tv, e.c, a.cname, self.linear(a, counters), tv))
        return (['%s = %s;' % (a.fname, e.f)], [' '.join(c)])

    def array_const(self, ctx, a, calls):
        """Fern text of an array constant for a (constant extents) and the C
        statements assigning its elements in order. May leave trailing
        elements out."""
        dims = [s.const for s in a.dims]
        cl = []
        sub = Ctx(ctx.func, ctx.env, ctx.mult, ctx.loopdepth, calls)
        sub.busy = ctx.busy

        def build(level, pos):
            n = dims[level]
            if self.chance(0.15):
                n = self.r.randint(0, n)
            parts = []
            for j in range(n):
                p = pos + [j]
                if level + 1 == len(dims):
                    e = self.expr(sub, a.ty, self.r.randint(0, 2))
                    parts.append(e.f)
                    lin = p[0]
                    for k in range(1, len(dims)):
                        lin = lin * dims[k] + p[k]
                    cl.append('%s[%d] = %s;' % (a.cname, lin, e.c))
                else:
                    parts.append(build(level + 1, p))
            return '[' + ', '.join(parts) + ']'
        return build(0, []), cl

    def stmt_print(self, ctx):
        r = self.r
        k = r.randint(0, 9)
        if k <= 2:
            e = self.expr(ctx, 'int', self.edepth())
            return (['print_int(%s);' % e.f], ['print_int(%s);' % e.c])
        if k <= 4:
            e = self.expr(ctx, 'float', self.edepth())
            return (['print_float(%s);' % e.f], ['print_float(%s);' % e.c])
        if k <= 5:
            e = self.expr(ctx, 'bool', self.edepth())
            return (['print_bool(%s);' % e.f], ['print_bool(%s);' % e.c])
        if k == 6:
            if self.chance(0.5):
                v = r.randint(33, 126)
                return (['print_char(%d);' % v], ['print_char(%d);' % v])
            e = self.small(ctx, 26, 2)
            e = self.binop('+', e, Ex('26', '26', 'int', lit=26), 'int')
            e = self.binop('%', e, Ex('26', '26', 'int', lit=26), 'int')
            e = self.binop('+', Ex('97', '97', 'int', lit=97), e, 'int')
            return (['print_char(%s);' % e.f], ['print_char(%s);' % e.c])
        if k <= 8:
            return (['print_space();'], ['print_space();'])
        return (['print_newline();'], ['print_newline();'])

    def stmt_call(self, ctx):
        r = self.r
        ret = r.choice(['void', 'void', 'int', 'float', 'bool'])
        cs = self.callees(ctx, ret)
        if not cs:
            return None
        e = self.call(ctx, r.choice(cs), self.edepth() - 1)
        return (['%s;' % e.f], ['%s;' % e.c])

    def stmt_rec(self, ctx):
        """A recursive call guarded by the depth parameter."""
        if not self.rec_ok(ctx):
            return None
        R = ctx.rec_target
        dv = R.dvar
        dm1 = Ex('%s - 1' % dv.fname, '(%s - 1)' % dv.cname, 'int',
                 prec=PREC_ADD)
        e = self.call(ctx, R, 1, depth_arg=dm1)
        self.note_rec(ctx)
        vs = [v for v in ctx.env.visible_vars()
              if v.writable and v.ty == R.ret]
        if vs and self.chance(0.6):
            v = self.r.choice(vs)
            fb = '%s = %s;' % (v.fname, e.f)
            cb = '%s = %s;' % (v.cname, e.c)
        elif R.ret == 'int' and self.chance(0.5):
            fb = 'print_int(%s);' % e.f
            cb = 'print_int(%s);' % e.c
        else:
            fb = '%s;' % e.f
            cb = '%s;' % e.c
        return (['if (%s > 0) {' % dv.fname] + indent([fb]) + ['}'],
                ['if (%s > 0) {' % dv.cname] + indent([cb]) + ['}'])

    def block(self, ctx, n):
        fl, cl = [], []
        for _ in range(n):
            s = self.stmt(ctx)
            if s:
                fl += s[0]
                cl += s[1]
        return fl, cl

    def braces(self, head_f, head_c, body, tail_f='}', tail_c='}'):
        fb, cb = body
        bare = self.chance(0.2)
        if len(fb) == 1 and not fb[0].startswith(('if', 'for', 'while', 'do')) \
                and bare and tail_f == '}':
            return ([head_f[:-2], '    ' + fb[0]],
                    [head_c] + indent(cb) + [tail_c])
        return ([head_f] + indent(fb) + [tail_f],
                [head_c] + indent(cb) + [tail_c])

    def stmt_if(self, ctx, budget):
        r = self.r
        if self.chance(0.1):
            c = self.literal('bool')
            if self.chance(0.5):
                c = self.binop(r.choice(['<', '>=']), self.lit_int(),
                               self.lit_int(), 'bool')
        else:
            c = self.expr(ctx, 'bool', self.edepth())
        then = self.block(ctx, r.randint(1, budget))
        if self.chance(0.5):
            fl, cl = self.braces('if (%s) {' % c.f, 'if (%s) {' % c.c, then)
            return fl, cl
        els = self.block(ctx, r.randint(1, budget))
        f1, c1 = self.braces('if (%s) {' % c.f, 'if (%s) {' % c.c, then,
                             '} else {', '} else {')
        f2 = indent(els[0]) + ['}']
        c2 = indent(els[1]) + ['}']
        return f1 + f2, c1 + c2

    def loop_var(self, ctx):
        r = self.r
        if self.chance(0.2):
            vs = [v.fname for v in ctx.env.visible_vars()
                  if v.kind != 'depth']
            if vs:
                return r.choice(vs)
        return r.choice(LOOP_NAMES)

    def stmt_for(self, ctx, budget):
        r = self.r
        kind = r.randint(0, 9)
        lo = hi = None
        range_of = None
        bound_size = None
        if kind <= 3:
            # small constant loops, the kind the unroller takes
            start = r.choice([0, 0, 0, 1, 2])
            stop = start + r.randint(0, 5)
            step = 1 if self.chance(0.75) else r.randint(2, 3)
            fs = ['%d' % start, '%d' % stop] + ([] if step == 1 and
                                               self.chance(0.7) else ['%d' % step])
            cs = [str(start), str(stop), str(step)]
            trips = max(0, (stop - start + step - 1) // step)
            lo, hi = start, stop
            range_of = 'const'
            cstep = step
        elif kind == 4:
            start = r.randint(0, 8)
            stop = start - r.randint(0, 8)
            step = -r.randint(1, 3)
            fs = [str(start), str(stop), '-%d' % -step]
            cs = [str(start), str(stop), str(step)]
            trips = max(0, (start - stop - step - 1) // -step)
            lo, hi = stop + 1, start + 1
            range_of = 'const'
            cstep = step
        elif kind <= 6:
            # over an array extent, up or down
            arrs = [a for a in self.array_vars(ctx)]
            sizes = []
            for a in arrs:
                for s in a.dims:
                    if s.var is None or ctx.env.sees(s.var):
                        sizes.append(s)
            if not sizes:
                return None
            s = r.choice(sizes)
            st = s.ctext() if s.var is not None else str(s.const)
            sf = s.var.fname if s.var is not None else str(s.const)
            trips = s.maxv()
            range_of = s if s.var is not None else 'const'
            if s.var is None:
                lo, hi = 0, s.const
            if self.chance(0.7):
                fs, cs = ['0', sf], ['0', st, '1']
                cstep = 1
            else:
                fs = ['%s - 1' % sf, '-1', '-1']
                cs = ['(%s - 1)' % st, '-1', '-1']
                cstep = -1
        else:
            # computed start, stop and step
            a = self.small(ctx, 4, 1)
            b = self.binop('+', self.small(ctx, 5, 1),
                           Ex('6', '6', 'int', lit=6), 'int')
            st = self.binop('+', self.small(ctx, 2, 1),
                            Ex('2', '2', 'int', lit=2), 'int')
            if self.chance(0.4):
                a, b = b, a
                st = self.unop('-', st)
            fs = [a.f, b.f, st.f]
            exs = [a, b, st]
            trips = 14
            cstep = None
            cs = None
        name = self.loop_var(ctx)
        cname = self.cvar(name)
        lv = Var(name, cname, 'int', 'loop', ctx.func)
        lv.lo, lv.hi, lv.range_of = lo, hi, range_of
        env = Env(ctx.env)
        env.vars[name] = lv
        sub = ctx.inner(env, trips=trips)
        sub.func.cost += ctx.mult * (trips + 1)
        body = self.block(sub, r.randint(1, budget))
        head_f = 'for (int %s = %s) {' % (name, ', '.join(fs))
        if cs is not None:
            ts = [self.temp() for _ in range(3)]
            pre = 'int %s = %s; int %s = %s; int %s = %s;' % (
                ts[0], cs[0], ts[1], cs[1], ts[2], cs[2])
        else:
            ts = [self.temp() for _ in range(3)]
            pre = ' '.join('int %s = %s;' % (t, e.c) for t, e in zip(ts, exs))
        head_c = '{ %s for (int %s = %s; %s > 0 ? %s < %s : %s > %s; %s += %s) {' % (
            pre, cname, ts[0], ts[2], cname, ts[1], cname, ts[1], cname, ts[2])
        fl, cl = self.braces(head_f, head_c, body, '}', '} }')
        return fl, cl

    def free_counter(self, ctx):
        cs = [c for c in ctx.func.counters
              if c not in ctx.busy and ctx.env.sees(c)]
        if not cs:
            return None
        return self.r.choice(cs)

    def stmt_while(self, ctx, budget):
        r = self.r
        w = self.free_counter(ctx)
        if w is None:
            return None
        k = r.randint(0, 6)
        sub = ctx.inner(trips=k + 1)
        sub.busy.add(w)
        inc_f = '%s = %s + 1;' % (w.fname, w.fname)
        inc_c = '%s = %s + 1;' % (w.cname, w.cname)
        if self.chance(0.5):
            cond = self.expr(sub, 'bool', self.edepth())
            lim = Ex('%s < %d' % (w.fname, k), '(%s < %d)' % (w.cname, k),
                     'bool', prec=PREC_REL)
            cond = self.binop('&&', lim, cond, 'bool') if self.chance(0.5) \
                else self.binop('&&', cond, lim, 'bool')
            cf, cc = cond.f, cond.c
        else:
            cf, cc = '%s < %d' % (w.fname, k), '%s < %d' % (w.cname, k)
        body = self.block(sub, r.randint(1, budget))
        fb = body[0] + [inc_f]
        cb = body[1] + [inc_c]
        if self.chance(0.6):
            fl = ['%s = 0;' % w.fname, 'while (%s) {' % cf] + indent(fb) + ['}']
            cl = ['%s = 0;' % w.cname, 'while (%s) {' % cc] + indent(cb) + ['}']
        else:
            fl = ['%s = 0;' % w.fname, 'do {'] + indent(fb) + ['} while (%s);' % cf]
            cl = ['%s = 0;' % w.cname, 'do {'] + indent(cb) + ['} while (%s);' % cc]
        return fl, cl

    def stmt_counting(self, ctx, budget):
        """v = a; while (v < b) { ...; v = v + s; } and v used after."""
        r = self.r
        w = self.free_counter(ctx)
        if w is None:
            return None
        start = r.randint(-2, 3)
        stop = start + r.randint(0, 5)
        step = r.choice([1, 1, 2])
        trips = max(0, (stop - start + step - 1) // step)
        sub = ctx.inner(trips=trips)
        sub.busy.add(w)
        body = self.block(sub, r.randint(1, budget))
        fl = ['%s = %d;' % (w.fname, start),
              'while (%s < %d) {' % (w.fname, stop)] + indent(
            body[0] + ['%s = %s + %d;' % (w.fname, w.fname, step)]) + ['}']
        cl = ['%s = %d;' % (w.cname, start),
              'while (%s < %d) {' % (w.cname, stop)] + indent(
            body[1] + ['%s = %s + %d;' % (w.cname, w.cname, step)]) + ['}']
        if self.chance(0.5):
            fl.append('print_int(%s);' % w.fname)
            cl.append('print_int(%s);' % w.cname)
        return fl, cl

    def stmt_misc_loop(self, ctx, budget):
        r = self.r
        body = self.block(ctx.inner(trips=1), r.randint(1, budget))
        if self.chance(0.5):
            return (['do {'] + indent(body[0]) + ['} while (false);'],
                    ['do {'] + indent(body[1]) + ['} while (false);'])
        return (['while (false) {'] + indent(body[0]) + ['}'],
                ['while (0) {'] + indent(body[1]) + ['}'])

    def stmt_return(self, ctx):
        f = ctx.func
        if f.is_main:
            return None
        c = self.expr(ctx, 'bool', 2)
        bare = self.chance(0.25)   # the statements after it are dead
        if f.ret == 'void':
            fl, cl = ['return;'], ['return;']
        else:
            e = self.expr(ctx, f.ret, 2)
            fl, cl = ['return %s;' % e.f], ['return %s;' % e.c]
        if bare:
            return fl, cl
        return (['if (%s) {' % c.f] + indent(fl) + ['}'],
                ['if (%s) {' % c.c] + indent(cl) + ['}'])

    def stmt(self, ctx):
        gone = self.unit()
        s = self.stmt1(ctx)
        return ([], []) if gone and s else s

    def stmt1(self, ctx):
        r = self.r
        nest = ctx.loopdepth < 3 and self.nesting < 4
        budget = max(1, min(4, self.size // 2 + 1))
        for _ in range(6):
            k = r.random()
            if k < 0.16:
                s = self.stmt_assign(ctx)
            elif k < 0.22:
                s = self.stmt_incr(ctx)
            elif k < 0.32:
                s = self.stmt_elem_assign(ctx)
            elif k < 0.46:
                s = self.stmt_print(ctx)
            elif k < 0.56:
                s = self.stmt_call(ctx)
            elif k < 0.59:
                s = self.stmt_rec(ctx)
            elif k < 0.61:
                s = self.stmt_fill(ctx)
            elif k < 0.63:
                s = self.stmt_return(ctx)
            elif not nest:
                s = None
            else:
                self.nesting += 1
                try:
                    if k < 0.73:
                        s = self.stmt_if(ctx, budget)
                    elif k < 0.84:
                        s = self.stmt_for(ctx, budget)
                    elif k < 0.92:
                        s = self.stmt_while(ctx, budget)
                    elif k < 0.97:
                        s = self.stmt_counting(ctx, budget)
                    else:
                        s = self.stmt_misc_loop(ctx, budget)
                finally:
                    self.nesting -= 1
            if s:
                ctx.func.cost += ctx.mult
                return s
        return None

    # ----- declarations ------------------------------------------------

    def scalar_type(self):
        return self.r.choice(['int', 'int', 'int', 'float', 'bool'])

    def make_local_array(self, func, env, ctx, taken, fl, cl):
        """Declares a local array (constant extents, or extents held in a
        read-only size variable declared just before)."""
        r = self.r
        ty = self.scalar_type()
        nd = r.choice([1, 1, 1, 2, 2, 3])
        dims = []
        dimf = []
        for _ in range(nd):
            if self.chance(0.25) and ctx is not None:
                sname = self.pick_name(VAR_NAMES, taken)
                taken.add(sname)
                sv = Var(sname, self.cvar(sname), 'int', 'size', func)
                kk = r.randint(1, 3)
                base = r.randint(1, 3)
                sv.maxv = kk - 1 + base
                e = self.binop('+', self.small(ctx, kk, 1) if kk > 1 else
                               Ex('0', '0', 'int', lit=0),
                               Ex(str(base), str(base), 'int', lit=base), 'int')
                # an extent below 1 cannot happen: (x % kk) > -kk
                if kk > base:
                    e = self.binop('+', e, Ex(str(kk), str(kk), 'int', lit=kk), 'int')
                    sv.maxv += kk
                fl.append('int %s = %s;' % (sname, e.f))
                cl.append('int %s = %s;' % (sv.cname, e.c))
                env.vars[sname] = sv
                dims.append(Size(var=sv))
                dimf.append(sname)
            else:
                v = r.randint(1, MAXDIM if nd == 1 else 4)
                dims.append(Size(const=v))
                if self.chance(0.2) and v > 1:
                    a = r.randint(1, v - 1)
                    dimf.append('%d + %d' % (a, v - a))
                else:
                    dimf.append(str(v))
        name = self.pick_name(VAR_NAMES, taken)
        taken.add(name)
        a = Var(name, self.cvar(name), ty, 'local', func, dims)
        a.fillable = True
        total = ' * '.join(s.ctext() for s in dims)
        cdecl = ['%s %s[%s];' % (CTYPE[ty], a.cname, total),
                 'memset(%s, 0, sizeof %s);' % (a.cname, a.cname)]
        init_f = ''
        k = r.random()
        if k < 0.35 and all(s.var is None for s in dims) and ctx is not None:
            txt, ccl = self.array_const(ctx, a, calls=ctx.calls)
            init_f = ' = ' + txt
            cdecl += ccl
        elif k < 0.65 and ctx is not None:
            e = self.expr(ctx, ty, 2)
            init_f = ' = ' + e.f
            t = self.temp()
            cdecl.append('%s %s = %s;' % (CTYPE[ty], t, e.c))
            tc = self.temp()
            cdecl.append('for (int %s = 0; %s < %s; %s++) %s[%s] = %s;' % (
                tc, tc, total, tc, a.cname, tc, t))
        fl.append('%s[%s] %s%s;' % (ty, ', '.join(dimf), name, init_f))
        cl.extend(cdecl)
        env.vars[name] = a
        return a

    def make_global(self, idx):
        gone = self.unit()
        self.make_global1(idx)
        if gone:
            self.global_order[-1] = ('', '', [])

    def make_global1(self, idx):
        r = self.r
        taken = set(self.topenv.vars)
        name = self.pick_name(VAR_NAMES, taken)
        ctx = Ctx(self.mainf_stub, self.topenv, calls=True)
        export = 'export ' if (self.chance(0.1) or self.lib_mode) and \
            name not in self.exported else ''
        if export:
            self.exported.add(name)
        if self.chance(0.35):
            ty = self.scalar_type()
            nd = r.choice([1, 1, 2])
            dims = []
            dimf = []
            for _ in range(nd):
                v = r.randint(1, MAXDIM if nd == 1 else 4)
                dims.append(Size(const=v))
                ints = [g for g in self.globals if g.ty == 'int' and
                        not g.is_array and getattr(g, 'litval', None) == v]
                if ints and self.chance(0.4):
                    dimf.append(r.choice(ints).fname)
                elif v > 1 and self.chance(0.2):
                    dimf.append('%d + %d' % (v - 1, 1))
                else:
                    dimf.append(str(v))
            a = Var(name, self.cvar(name), ty, 'global', None, dims)
            a.fillable = True
            total = 1
            for s in dims:
                total *= s.const
            init_f = ''
            cinit = []
            k = r.random()
            if k < 0.4:
                txt, cinit = self.array_const(ctx, a, calls=True)
                init_f = ' = ' + txt
            elif k < 0.7:
                e = self.literal(ty)
                init_f = ' = ' + e.f
                tc = self.temp()
                cinit = ['for (int %s = 0; %s < %d; %s++) %s[%s] = %s;' % (
                    tc, tc, total, tc, a.cname, tc, e.c)]
            self.topenv.vars[name] = a
            self.globals.append(a)
            self.global_order.append(
                ('%s%s[%s] %s%s;' % (export, ty, ', '.join(dimf), name, init_f),
                 '%s %s[%d];' % (CTYPE[ty], a.cname, total), cinit))
            return
        ty = self.scalar_type()
        v = Var(name, self.cvar(name), ty, 'global', None)
        init_f = ''
        cinit = []
        if self.chance(0.8):
            if self.chance(0.6) or not self.globals:
                e = self.literal(ty)
                if ty == 'int':
                    v.litval = e.lit
            else:
                e = self.expr(ctx, ty, 2)
            init_f = ' = ' + e.f
            cinit = ['%s = %s;' % (v.cname, e.c)]
        self.topenv.vars[name] = v
        self.globals.append(v)
        self.global_order.append(('%s%s %s%s;' % (export, ty, name, init_f),
                                  '%s %s;' % (CTYPE[ty], v.cname), cinit))

    # ----- functions ---------------------------------------------------

    def make_params(self, func, env, depth):
        r = self.r
        if func.parent is None:
            shapes = [(a.ty, len(a.dims)) for a in self.globals if a.is_array]
        else:
            # a nested function takes arrays its parent has, so that the
            # parent can always call it
            shapes = [(a.ty, len(a.dims)) for a in env.parent.visible_vars()
                      if a.is_array]
        taken = set()
        params = []
        if func.rec:
            dname = 'dep%d' % self.new_id()
            dv = Var(dname, self.cvar(dname), 'int', 'depth', func)
            params.append(dv)
            func.dvar = dv
            taken.add(dname)
        for _ in range(0 if func.is_main else r.randint(0, 5 if self.chance(0.15) else 3)):
            if self.chance(0.25) and (shapes or func.parent is None):
                # an array parameter, shaped like an existing array mostly
                if shapes and (self.chance(0.7) or func.parent is not None):
                    ty, nd = r.choice(shapes)
                else:
                    ty, nd = self.scalar_type(), r.choice([1, 1, 2, 3])
                dims = []
                for _ in range(nd):
                    dn = self.pick_name(DIM_NAMES, taken)
                    taken.add(dn)
                    dv = Var(dn, self.cvar(dn), 'int', 'dim', func)
                    dv.maxv = MAXDIM
                    dims.append(Size(var=dv))
                name = self.pick_name(VAR_NAMES, taken)
                taken.add(name)
                a = Var(name, self.cvar(name), ty, 'param', func, dims)
                params.append(a)
            else:
                ty = self.scalar_type()
                name = self.pick_name(VAR_NAMES, taken)
                taken.add(name)
                params.append(Var(name, self.cvar(name), ty, 'param', func))
        if not func.rec:
            r.shuffle(params)
        func.params = params
        for p in params:
            if p.is_array:
                for s in p.dims:
                    env.vars[s.var.fname] = s.var
            env.vars[p.fname] = p
        return taken

    def fern_sig(self, f):
        ps = []
        for p in f.params:
            if p.is_array:
                ps.append('%s[%s] %s' % (p.ty, ', '.join(s.var.fname for s in p.dims),
                                         p.fname))
            else:
                ps.append('%s %s' % (p.ty, p.fname))
        return '%s %s(%s)' % (f.ret, f.fname, ', '.join(ps))

    def c_sig(self, f, proto=False):
        ps = []
        for p in f.params:
            if p.is_array:
                for s in p.dims:
                    ps.append('int %s' % s.var.cname)
                ps.append('%s *%s' % (CTYPE[p.ty], p.cname))
            else:
                ps.append('%s %s' % (CTYPE[p.ty], p.cname))
        ret = 'void' if f.ret == 'void' else CTYPE[f.ret]
        return '%s %s(%s)' % (ret, f.cname, ', '.join(ps) or 'void')

    def gen_function(self, func, penv):
        """Generates func's body. Returns (fern lines, C lines)."""
        gone = False if func.is_main else self.unit()
        fl, cl = self.gen_function1(func, penv)
        if gone:
            func.gone = True
            return [], []
        return fl, cl

    def gen_function1(self, func, penv):
        r = self.r
        env = Env(penv)
        func.env = env
        taken = self.make_params(func, env, func.depth)
        fdecl, cdecl = [], []
        ctx = Ctx(func, env)
        if func.parent is not None and func.parent.rec and \
                func.depth == func.parent.depth + 1:
            func.carrier_candidate = True
            ctx.rec_target = func.parent
        elif func.rec:
            ctx.rec_target = func
        # nested functions: names first (they are all in scope at once)
        kids = []
        if func.depth < 3 and self.chance(0.55 if func.depth == 0 else 0.35):
            fnames = set()
            for _ in range(r.randint(1, 3)):
                n = self.pick_name(FUN_NAMES, fnames | {func.fname})
                if self.chance(0.05) and func.fname not in fnames:
                    n = func.fname
                elif self.chance(0.1):
                    tops = [f.fname for f in self.funcs if f.fname not in fnames]
                    if tops:
                        n = r.choice(tops)
                fnames.add(n)
                k = Func(n, 'f%d_%s' % (self.new_id(), n),
                         r.choice(['int', 'int', 'void', 'float', 'bool']),
                         func, func.depth + 1)
                k.rec = self.chance(0.15)
                kids.append(k)
                env.funs[n] = k
        func.children = kids
        # local scalars and arrays, initialised in order
        nloc = r.randint(0, 2 + self.size // 2)
        for _ in range(nloc):
            if self.chance(0.22):
                gone = self.unit()
                nf, nc = len(fdecl), len(cdecl)
                self.make_local_array(func, env, ctx, taken, fdecl, cdecl)
                if gone:
                    del fdecl[nf:]
                    del cdecl[nc:]
                continue
            ty = self.scalar_type()
            if self.chance(0.2):
                # shadow something visible from here
                outer = [v.fname for v in env.visible_vars()
                         if v.fname not in taken and v.kind != 'depth']
                name = r.choice(outer) if outer else self.pick_name(VAR_NAMES, taken)
            else:
                name = self.pick_name(VAR_NAMES, taken)
            taken.add(name)
            gone = self.unit()
            e = self.expr(ctx, ty, self.edepth())
            v = Var(name, self.cvar(name), ty, 'local', func)
            if not gone:
                fdecl.append('%s %s = %s;' % (ty, name, e.f))
                cdecl.append('%s %s = %s;' % (CTYPE[ty], v.cname, e.c))
            env.vars[name] = v
        # loop counters, some of them shadowing outer names
        for _ in range(r.randint(0, 3)):
            outer = [v.fname for v in env.visible_vars()
                     if v.fname not in taken and v.kind != 'depth']
            if outer and self.chance(0.4):
                name = r.choice(outer)
            else:
                name = 'w%d' % self.new_id()
            taken.add(name)
            w = Var(name, self.cvar(name), 'int', 'counter', func)
            func.counters.append(w)
            env.vars[name] = w
            if not self.unit():
                fdecl.append('int %s = 0;' % name)
                cdecl.append('int %s = 0;' % w.cname)
        kid_text = []
        for k in kids:
            kf, kc = self.gen_function(k, env)
            kid_text.append((kf, kc, k))
        # statements
        nst = r.randint(1, 2 + self.size)
        if func.is_main:
            nst += self.size
        fst, cst = self.block(ctx, nst)
        # every function gets called at least once (and with keepalive in
        # dead code again, as optimisation may remove the other calls)
        pending = list(kids)
        if func.is_main:
            pending += [f for f in self.funcs if not f.effect]
        for k in pending:
            if not k.called or self.keepalive:
                s = self.force_call(ctx, k)
                if s:
                    fst += s[0]
                    cst += s[1]
        if func.is_main:
            df, dc = self.dump_globals()
            fst += df
            cst += dc
        # the final return
        if func.ret != 'void':
            e = self.expr(ctx, func.ret, self.edepth())
            fst.append('return %s;' % e.f)
            cst.append('return %s;' % e.c)
        elif self.chance(0.3):
            fst.append('return;')
            cst.append('return;')
        func.carrier = func.carrier_sites > 0
        if func.rec:
            geo = sum(max(func.rec_weight, 1.0) ** i for i in range(REC_MAX_DEPTH + 1))
            func.cost *= geo
        func.done = True
        # text
        r.shuffle(kid_text)
        # an exported function needs a name no other exported function has
        exp = (self.chance(0.1) or self.lib_mode) and \
            func.fname not in self.exported_funs and func.depth == 0
        if exp:
            self.exported_funs.add(func.fname)
        fhead = ('export ' if func.depth == 0 and (func.is_main or exp)
                 else '') + self.fern_sig(func) + ' {'
        fl = [fhead] + indent(fdecl)
        cl = [self.c_sig(func) + ' {'] + indent(cdecl)
        kid_text = [t for t in kid_text if not t[2].hidden]
        for kf, kc, k in kid_text:
            if not k.gone:
                cl += indent(['auto ' + self.c_sig(k) + ';'])
        for kf, kc, k in kid_text:
            fl += indent(kf)
            cl += indent(kc)
        fl += indent(fst) + ['}']
        cl += indent(cst) + ['}']
        return fl, cl

    def force_call(self, ctx, k):
        """A call of k at the end of its parent's body: a real one when k
        has not been called yet and the budget allows, otherwise one in dead
        code (optimisation may remove other calls)."""
        gone = self.unit()
        if not self.can_pass_arrays(ctx, k) or ctx.env.fun(k.fname) is not k:
            k.hidden = True
            return None
        budget = MAIN_BUDGET if ctx.func.is_main else FUN_BUDGET
        live = ctx.func.cost + ctx.mult * (k.cost + 1) <= budget and not k.called
        if k.carrier and ctx.func.rec_weight + k.carrier_sites > REC_BRANCH:
            live = False
        saved = ctx.func.cost, ctx.func.rec_weight
        e = self.call(ctx, k, 1)
        if not live:
            ctx.func.cost, ctx.func.rec_weight = saved
        fl, cl = ['%s;' % e.f], ['%s;' % e.c]
        if not live:
            fl = ['if (false) {'] + indent(fl) + ['}']
            cl = ['if (0) {'] + indent(cl) + ['}']
        return ([], []) if gone else (fl, cl)

    def dump_globals(self):
        fl, cl = [], []
        for g in self.globals:
            gone = self.unit()
            if gone or not self.mainf_stub.env.sees(g):
                continue
            pf = {'int': 'print_int', 'float': 'print_float',
                  'bool': 'print_bool'}[g.ty]
            if g.is_array:
                idx = ['i%d' % k for k in range(len(g.dims))]
                body_f = ['%s(%s[%s]);' % (pf, g.fname, ', '.join(idx)),
                          'print_space();']
                lin = idx[0]
                for k in range(1, len(idx)):
                    lin = '(%s) * %d + %s' % (lin, g.dims[k].maxv(), idx[k])
                body_c = ['%s(%s[%s]);' % (pf, g.cname, lin), 'print_space();']
                for k in reversed(range(len(idx))):
                    body_f = ['for (int %s = 0, %d) {' % (idx[k], g.dims[k].maxv())] + \
                        indent(body_f) + ['}']
                    body_c = ['for (int %s = 0; %s < %d; %s++) {' % (
                        idx[k], idx[k], g.dims[k].maxv(), idx[k])] + indent(body_c) + ['}']
                fl += body_f
                cl += body_c
            else:
                fl += ['%s(%s);' % (pf, g.fname), 'print_space();']
                cl += ['%s(%s);' % (pf, g.cname), 'print_space();']
        fl.append('print_newline();')
        cl.append('print_newline();')
        return fl, cl

    def effect_function(self):
        """A small top-level function that prints and writes a global, for
        the right operands of && and ||."""
        r = self.r
        gone = self.unit()
        ints = [g for g in self.globals if g.ty == 'int' and not g.is_array]
        taken = set(self.topenv.funs) | {'main'}
        name = self.pick_name(FUN_NAMES, taken)
        ret = r.choice(['bool', 'int', 'bool'])
        f = Func(name, 'f%d_%s' % (self.new_id(), name), ret, None, 0)
        pn = 'arg'
        p = Var(pn, self.cvar(pn), 'int', 'param', f)
        f.params = [p]
        f.effect = True
        self.topenv.funs[name] = f
        fl = [self.fern_sig(f) + ' {']
        cl = [self.c_sig(f) + ' {']
        if ints:
            g = r.choice(ints)
            fl.append('    %s = %s + %s;' % (g.fname, g.fname, p.fname))
            cl.append('    %s = %s + %s;' % (g.cname, g.cname, p.cname))
        ch = r.randint(65, 90)
        fl += ['    print_char(%d);' % ch, '    print_int(%s);' % p.fname]
        cl += ['    print_char(%d);' % ch, '    print_int(%s);' % p.cname]
        k = r.randint(2, 5)
        if ret == 'bool':
            fl.append('    return %s %% %d == 0;' % (p.fname, k))
            cl.append('    return fern_rem(%s, %d) == 0;' % (p.cname, k))
        else:
            fl.append('    return %s * %d;' % (p.fname, k))
            cl.append('    return %s * %d;' % (p.cname, k))
        fl.append('}')
        cl.append('}')
        f.done = True
        f.cost = 3
        self.funcs.append(f)
        if gone:
            f.gone = True
            return [], [], f
        return fl, cl, f

    def program(self):
        r = self.r
        self.nesting = 0
        self.mainf_stub = Func('main', 'fern_main', 'int', None, 0)
        self.mainf_stub.is_main = True
        tops = []
        if self.chance(0.25):
            self.make_lib()
        # functions that use no global, so that global initialisers (run
        # by __init before main) may call them
        for _ in range(r.randint(0, 2) if self.chance(0.4) else 0):
            n = self.pick_name(FUN_NAMES, set(self.topenv.funs) | {'main'})
            f = Func(n, 'f%d_%s' % (self.new_id(), n),
                     r.choice(['int', 'int', 'float', 'bool']), None, 0)
            self.topenv.funs[n] = f
            fl, cl = self.gen_function(f, Env(None))
            self.funcs.append(f)
            tops.append((fl, cl, f))
        for i in range(r.randint(0 if self.chance(0.15) else 1, 2 + self.size)):
            self.make_global(i)
        for _ in range(r.randint(1, 2)):
            tops.append(self.effect_function())
        names = set(self.topenv.funs) | {'main'}
        plan = []
        for _ in range(r.randint(1, 1 + self.size)):
            n = self.pick_name(FUN_NAMES, names)
            names.add(n)
            f = Func(n, 'f%d_%s' % (self.new_id(), n),
                     r.choice(['int', 'int', 'void', 'void', 'float', 'bool']),
                     None, 0)
            f.rec = self.chance(0.2)
            self.topenv.funs[n] = f
            plan.append(f)
        for f in plan:
            fl, cl = self.gen_function(f, self.topenv)
            self.funcs.append(f)
            tops.append((fl, cl, f))
        mainf = Func('main', 'fern_main', 'int', None, 0)
        mainf.is_main = True
        self.mainf_stub = mainf
        self.topenv.funs['main'] = mainf
        fl, cl = self.gen_function(mainf, self.topenv)
        tops.append((fl, cl, mainf))
        return self.render(tops)

    def make_lib(self):
        """A second module that exports globals, arrays and functions; the
        main module imports some of them with extern declarations. The
        modules are linked with the library first, so its __init runs
        first."""
        r = self.r
        saved = self.topenv, self.globals, self.global_order, self.funcs
        self.topenv, self.globals, self.global_order, self.funcs = \
            Env(None), [], [], []
        self.lib_mode = True
        for i in range(r.randint(1, 3)):
            self.make_global(i)
        names = {'main'}
        plan = []
        for _ in range(r.randint(1, 2)):
            n = self.pick_name(FUN_NAMES, names)
            names.add(n)
            f = Func(n, 'f%d_%s' % (self.new_id(), n),
                     r.choice(['int', 'int', 'void', 'float', 'bool']), None, 0)
            f.rec = self.chance(0.2)
            self.topenv.funs[n] = f
            plan.append(f)
        tops = []
        for f in plan:
            fl, cl = self.gen_function(f, self.topenv)
            self.funcs.append(f)
            tops.append((fl, cl, f))
        self.lib = (self.globals, self.global_order, tops)
        self.lib_mode = False
        self.topenv, self.globals, self.global_order, self.funcs = saved
        # the imports, under the names the library exports them with
        env = self.topenv
        libnames = {g.fname for g in self.lib[0]}
        for g in self.lib[0]:
            gone = self.unit()
            if not self.chance(0.75) or g.fname not in self.exported:
                continue
            if g.is_array:
                dims, dn = [], []
                for sz in g.dims:
                    dname = self.pick_name(DIM_NAMES + VAR_NAMES,
                                           set(env.vars) | libnames)
                    dv = Var(dname, self.cvar(dname), 'int', 'dim', None)
                    dv.maxv = sz.const
                    env.vars[dname] = dv
                    dims.append(Size(var=dv))
                    dn.append(dname)
                    self.extern_c.append('static int %s = %d;' % (dv.cname, sz.const))
                v = Var(g.fname, g.cname, g.ty, 'global', None, dims)
                line = 'extern %s[%s] %s;' % (g.ty, ', '.join(dn), g.fname)
            else:
                v = Var(g.fname, g.cname, g.ty, 'global', None)
                line = 'extern %s %s;' % (g.ty, g.fname)
            env.vars[g.fname] = v
            self.globals.append(v)
            if not gone:
                self.extern_lines.append(line)
        for fl, cl, f in self.lib[2]:
            gone = self.unit()
            if not self.chance(0.8) or f.fname not in self.exported_funs:
                continue
            env.funs[f.fname] = f
            if not gone:
                self.extern_lines.append('extern %s;' % self.extern_sig(f))

    def extern_sig(self, f):
        """The signature of f for an extern declaration, with parameter
        and dimension names of its own."""
        ps = []
        taken = set()
        for p in f.params:
            if p.is_array:
                ds = []
                for _ in p.dims:
                    d = self.pick_name(DIM_NAMES, taken)
                    taken.add(d)
                    ds.append(d)
                n = self.pick_name(VAR_NAMES, taken)
                taken.add(n)
                ps.append('%s[%s] %s' % (p.ty, ', '.join(ds), n))
            else:
                n = self.pick_name(VAR_NAMES, taken)
                taken.add(n)
                ps.append('%s %s' % (p.ty, n))
        return '%s %s(%s)' % (f.ret, f.fname, ', '.join(ps))

    def render_module(self, order, tops, extern_lines):
        r = self.r
        items = [('g', g) for g in order]
        for k, t in enumerate(tops):
            if t[2].hidden and t[0] and not t[0][0].startswith('export'):
                # an unused top-level function is exported instead
                if t[2].fname in self.exported_funs:
                    t[2].gone = True
                    t = ([], []) + t[2:]
                else:
                    self.exported_funs.add(t[2].fname)
                    t = (['export ' + t[0][0]] + t[0][1:],) + t[1:]
                tops[k] = t
            pos = r.randint(0, len(items))
            items.insert(pos, ('f', t))
        items = [it for it in items if it[1][0]]
        fern = [FERN_PRELUDE] + extern_lines + ([''] if extern_lines else [])
        for kind, it in items:
            if kind == 'g':
                fern.append(it[0])
            else:
                fern.append('\n'.join(it[0]))
            fern.append('')
        return '\n'.join(fern) + '\n'

    def render(self, tops):
        lib_fern = None
        lib_tops = []
        lib_order = []
        if self.lib:
            lib_order, lib_tops = self.lib[1], list(self.lib[2])
            lib_fern = self.render_module(lib_order, lib_tops, [])
        fern = self.render_module(self.global_order, tops, self.extern_lines)
        c = [C_PRELUDE]
        for g in lib_order + self.global_order:
            c.append(g[1])
        c += self.extern_c
        c.append('')
        tops = [t for t in lib_tops + tops if not t[2].gone]
        for fl, cl, f in tops:
            c.append('static ' + self.c_sig(f) + ';')
        c.append('')
        for fl, cl, f in tops:
            cl = list(cl)
            cl[0] = 'static ' + cl[0]
            c.append('\n'.join(cl))
            c.append('')
        c.append('static void fern_init(void) {')
        for g in lib_order + self.global_order:
            c += indent(g[2])
        c.append('}')
        c.append('')
        c.append('int main(void) {')
        c.append('    fern_init();')
        c.append('    return fern_main();')
        c.append('}')
        return fern, '\n'.join(c) + '\n', lib_fern


def generate(seed, size, drop=(), keepalive=False):
    """Returns (fern text, C text, number of units, library module text or
    None)."""
    g = Gen(seed, size, drop, keepalive)
    fern, c, lib = g.program()
    return fern, c, g.units, lib


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('--seed', type=int, required=True)
    ap.add_argument('--size', type=int, default=3)
    ap.add_argument('-o', dest='outdir')
    ap.add_argument('--drop', default='',
                    help='comma-separated unit numbers to leave out (used by '
                         'the reducer of difftest.py)')
    ap.add_argument('--keepalive', action='store_true',
                    help='add dead calls that keep every function referenced '
                         'after optimisation (for a fernvm that does not load '
                         'unused functions)')
    a = ap.parse_args()
    drop = []
    for part in a.drop.split(','):
        if part:
            lo, _, hi = part.partition('-')
            drop += range(int(lo), int(hi or lo) + 1)
    fern, c, _, lib = generate(a.seed, a.size, drop, a.keepalive)
    if a.outdir:
        os.makedirs(a.outdir, exist_ok=True)
        with open(os.path.join(a.outdir, 'prog.fern'), 'w') as f:
            f.write(fern)
        with open(os.path.join(a.outdir, 'prog.c'), 'w') as f:
            f.write(c)
        path = os.path.join(a.outdir, 'lib.fern')
        if lib:
            with open(path, 'w') as f:
                f.write(lib)
        elif os.path.exists(path):
            os.unlink(path)
    else:
        sys.stdout.write(fern)
        if lib:
            sys.stdout.write('//// library module ////\n')
            sys.stdout.write(lib)
        sys.stdout.write('//// C twin ////\n')
        sys.stdout.write(c)


if __name__ == '__main__':
    main()
