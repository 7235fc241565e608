#!/usr/bin/env python3
"""Writes a large, valid Fern program and an equivalent C program.

  gen_program.py MEGABYTES OUT_PREFIX [--seed N]

writes OUT_PREFIX.fern (about MEGABYTES megabytes) and OUT_PREFIX.c. The
program is made of units, each with its own globals and a handful of
functions of different shapes: integer kernels with while loops and
if/else chains, loops over array parameters, two-dimensional float grids,
functions whose nested functions read and update their locals, and float
code with casts. Expressions, constants and names are drawn at random from
the seed, so the text does not repeat itself.

The C program computes the same. It is plain C99 that every C compiler
takes: a nested function is lifted to the top level and gets pointers to
the locals it uses; an array parameter becomes a pointer and its
dimensions, indexed by hand.
"""
import argparse
import random


class Out:
    """The two texts, written line by line in step."""

    def __init__(self):
        self.fern = []
        self.c = []
        self.size = 0

    def both(self, fern, c=None):
        self.fern.append(fern)
        self.c.append(fern if c is None else c)
        self.size += len(fern) + 1


class Scope:
    """The variables an expression may use: (fern text, c text) by type."""

    def __init__(self):
        self.vars = {'int': [], 'float': [], 'bool': []}

    def add(self, t, fern, c=None):
        self.vars[t].append((fern, fern if c is None else c))


class Exprs:
    INT_OPS = ['+', '-', '*', '+', '-']
    CMP_OPS = ['<', '<=', '>', '>=', '==', '!=']

    def __init__(self, rng):
        self.r = rng

    def leaf(self, t, scope):
        r = self.r
        vs = scope.vars[t]
        if vs and r.random() < 0.7:
            return r.choice(vs)
        if t == 'int':
            v = str(r.randint(0, 999))
            return v, v
        if t == 'float':
            v = '%d.%d' % (r.randint(0, 99), r.randint(0, 99))
            return v, v
        v = r.choice(['true', 'false'])
        return v, ('1' if v == 'true' else '0')

    def int_expr(self, scope, d):
        r = self.r
        if d <= 0:
            return self.leaf('int', scope)
        k = r.random()
        if k < 0.55:
            a, b = self.int_expr(scope, d - 1), self.int_expr(scope, d - 1)
            op = r.choice(self.INT_OPS)
            return '(%s %s %s)' % (a[0], op, b[0]), '(%s %s %s)' % (a[1], op, b[1])
        if k < 0.7:
            # a constant divisor keeps the C twin defined
            a = self.int_expr(scope, d - 1)
            op, n = r.choice(['/', '%']), r.randint(2, 97)
            return '(%s %s %d)' % (a[0], op, n), '(%s %s %d)' % (a[1], op, n)
        if k < 0.8:
            a = self.float_expr(scope, d - 1)
            return '(int)(%s)' % a[0], 'f2i(%s)' % a[1]
        if k < 0.88:
            a = self.int_expr(scope, d - 1)
            return '(-%s)' % a[0], '(-%s)' % a[1]
        return self.leaf('int', scope)

    def float_expr(self, scope, d):
        r = self.r
        if d <= 0:
            return self.leaf('float', scope)
        k = r.random()
        if k < 0.6:
            a, b = self.float_expr(scope, d - 1), self.float_expr(scope, d - 1)
            op = r.choice(['+', '-', '*', '+'])
            return '(%s %s %s)' % (a[0], op, b[0]), '(%s %s %s)' % (a[1], op, b[1])
        if k < 0.8:
            a = self.int_expr(scope, d - 1)
            return '(float)(%s)' % a[0], '(double)(%s)' % a[1]
        return self.leaf('float', scope)

    def bool_expr(self, scope, d):
        r = self.r
        if d <= 0:
            return self.leaf('bool', scope)
        k = r.random()
        if k < 0.5:
            num = self.int_expr if r.random() < 0.75 else self.float_expr
            a, b = num(scope, d - 1), num(scope, d - 1)
            op = r.choice(self.CMP_OPS)
            return '%s %s %s' % (a[0], op, b[0]), '%s %s %s' % (a[1], op, b[1])
        if k < 0.8:
            a, b = self.bool_expr(scope, d - 1), self.bool_expr(scope, d - 1)
            op = r.choice(['&&', '||'])
            return '(%s) %s (%s)' % (a[0], op, b[0]), '(%s) %s (%s)' % (a[1], op, b[1])
        if k < 0.9:
            a = self.bool_expr(scope, d - 1)
            return '!(%s)' % a[0], '!(%s)' % a[1]
        return self.leaf('bool', scope)

    def of(self, t, scope, d):
        return {'int': self.int_expr, 'float': self.float_expr, 'bool': self.bool_expr}[t](scope, d)


C_TYPE = {'int': 'int', 'float': 'double', 'bool': 'int', 'void': 'void'}


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.e = Exprs(self.r)
        self.o = Out()
        # (name, result type, parameter types) of the functions that call no
        # other: calls of them keep the running time of the program small
        self.callable = []

    def stmt_assign(self, ind, scope, targets, d):
        """One assignment to a random target; targets are (type, fern, c)."""
        t, fname, cname = self.r.choice(targets)
        v = self.e.of(t, scope, d)
        self.o.both('%s%s = %s;' % (ind, fname, v[0]), '%s%s = %s;' % (ind, cname, v[1]))

    def call_expr(self, scope):
        """A call of an earlier scalar function, or None."""
        if not self.callable:
            return None
        name, res, params = self.r.choice(self.callable[-12:])
        args = [self.e.of(t, scope, 1) for t in params]
        return (res, '%s(%s)' % (name, ', '.join(a[0] for a in args)),
                '%s(%s)' % (name, ', '.join(a[1] for a in args)))

    def int_kernel(self, u, n):
        """Integer work: a while loop around an if/else chain and calls."""
        r, o = self.r, self.o
        name = 'kernel_%d_%d' % (u, n)
        s = Scope()
        for p in ('a', 'b', 'c'):
            s.add('int', p)
        s.add('int', 'count_%d' % u)
        o.both('int %s(int a, int b, int c) {' % name, 'int %s(int a, int b, int c) {' % name)
        for v in ('x', 'y', 'z'):
            init = self.e.int_expr(s, 2)
            o.both('    int %s = %s;' % (v, init[0]), '    int %s = %s;' % (v, init[1]))
            s.add('int', v)
        o.both('    int steps = 0;')
        s.add('int', 'steps')
        o.both('    bool done = false;', '    int done = 0;')
        s.add('bool', 'done')
        targets = [('int', v, v) for v in ('x', 'y', 'z')] + [('int', 'count_%d' % u, 'count_%d' % u)]
        o.both('    while (steps < %d && !done) {' % r.randint(5, 50))
        for _ in range(r.randint(2, 4)):
            cond = self.e.bool_expr(s, 2)
            o.both('        if (%s) {' % cond[0], '        if (%s) {' % cond[1])
            for _ in range(r.randint(1, 3)):
                self.stmt_assign('            ', s, targets, 3)
            o.both('        } else {')
            self.stmt_assign('            ', s, targets, 2)
            o.both('        }')
        call = self.call_expr(s)
        if call and call[0] == 'int':
            o.both('        x = x + %s;' % call[1], '        x = x + %s;' % call[2])
        cond = self.e.bool_expr(s, 2)
        o.both('        done = %s;' % cond[0], '        done = %s;' % cond[1])
        o.both('        steps = steps + 1;')
        o.both('    }')
        ret = self.e.int_expr(s, 2)
        o.both('    return %s;' % ret[0], '    return %s;' % ret[1])
        o.both('}')

    def array_loop(self, u, n):
        """Loops over an array parameter, reading and updating it."""
        r, o = self.r, self.o
        name = 'scan_%d_%d' % (u, n)
        s = Scope()
        s.add('int', 'limit')
        s.add('int', 'n')
        o.both('int %s(int[n] values, int limit) {' % name,
               'int %s(int *values, int n, int limit) {' % name)
        o.both('    int sum = 0;')
        o.both('    int best = 0;')
        s.add('int', 'sum')
        s.add('int', 'best')
        step = r.choice([1, 1, 2, 3])
        o.both('    for (int i = 0, n%s) {' % (', %d' % step if step != 1 else ''),
               '    for (int i = 0; i < n; i += %d) {' % step)
        s.add('int', 'i')
        s.add('int', 'values[i]')
        v = self.e.int_expr(s, 2)
        o.both('        sum = sum + %s;' % v[0], '        sum = sum + %s;' % v[1])
        cond = self.e.bool_expr(s, 2)
        o.both('        if (values[i] > best && %s) {' % cond[0],
               '        if (values[i] > best && %s) {' % cond[1])
        o.both('            best = values[i];')
        o.both('        }')
        v = self.e.int_expr(s, 2)
        o.both('        values[i] = %s %% 1000;' % v[0], '        values[i] = %s %% 1000;' % v[1])
        o.both('    }')
        k0 = r.randint(0, 3)
        o.both('    for (int k = %d, 4) {' % k0, '    for (int k = %d; k < 4; k += 1) {' % k0)
        o.both('        table_%d[k] = table_%d[k] + sum %% %d;' % (u, u, r.randint(3, 50)))
        o.both('    }')
        o.both('    return sum - best * %d;' % r.randint(1, 9))
        o.both('}')

    def grid(self, u, n):
        """A two-dimensional float array parameter."""
        r, o = self.r, self.o
        name = 'smooth_%d_%d' % (u, n)
        o.both('float %s(float[rows, cols] grid, float weight) {' % name,
               'double %s(double *grid, int rows, int cols, double weight) {' % name)
        o.both('    float total = 0.0;', '    double total = 0.0;')
        o.both('    for (int i = 1, rows - 1) {', '    for (int i = 1; i < rows - 1; i += 1) {')
        o.both('        for (int j = 1, cols - 1) {', '        for (int j = 1; j < cols - 1; j += 1) {')
        s = Scope()
        for di, dj in ((0, 0), (-1, 0), (1, 0), (0, -1), (0, 1)):
            s.add('float', 'grid[i%s, j%s]' % (sgn(di), sgn(dj)),
                  'grid[(i%s) * cols + j%s]' % (sgn(di), sgn(dj)))
        s.add('float', 'weight')
        s.add('float', 'scale_%d' % u)
        s.add('int', 'i')
        s.add('int', 'j')
        v = self.e.float_expr(s, 3)
        o.both('            grid[i, j] = %s;' % v[0], '            grid[i * cols + j] = %s;' % v[1])
        o.both('            total = total + grid[i, j] * weight;',
               '            total = total + grid[i * cols + j] * weight;')
        o.both('        }')
        o.both('    }')
        o.both('    return total;')
        o.both('}')

    def nested(self, u, n):
        """Nested functions that read and update the locals around them."""
        r, o = self.r, self.o
        name = 'outer_%d_%d' % (u, n)
        # the C function comes after the helpers lifted out of it
        fern = ['int %s(int seed) {' % name,
                '    int acc = seed;', '    int hits = 0;', '    float level = 0.5;']
        c_lines = ['int %s(int seed) {' % name,
                   '    int acc = seed;', '    int hits = 0;', '    double level = 0.5;']
        lifted = []
        inner_names = []
        for k in range(r.randint(1, 3)):
            inner = 'step%d' % k
            lname = '%s_%s' % (name, inner)
            inner_names.append((inner, lname))
            s = Scope()
            s.add('int', 'v')
            s.add('int', 'acc', '(*acc)')
            s.add('int', 'hits', '(*hits)')
            s.add('float', 'level', '(*level)')
            cond = self.e.bool_expr(s, 2)
            upd = self.e.int_expr(s, 3)
            lev = self.e.float_expr(s, 2)
            fern += ['    void %s(int v) {' % inner,
                     '        if (%s) {' % cond[0],
                     '            acc = %s;' % upd[0],
                     '            hits = hits + 1;',
                     '        }',
                     '        level = %s;' % lev[0],
                     '    }']
            lifted += ['static void %s(int v, int *acc, int *hits, double *level) {' % lname,
                       '    if (%s) {' % cond[1],
                       '        *acc = %s;' % upd[1],
                       '        *hits = *hits + 1;',
                       '    }',
                       '    *level = %s;' % lev[1],
                       '}']
        bound = r.randint(3, 40)
        fern.append('    for (int i = 0, %d) {' % bound)
        c_lines.append('    for (int i = 0; i < %d; i += 1) {' % bound)
        for inner, lname in inner_names:
            m = r.randint(2, 20)
            fern.append('        %s(i + acc %% %d);' % (inner, m))
            c_lines.append('        %s(i + acc %% %d, &acc, &hits, &level);' % (lname, m))
        fern.append('    }')
        c_lines.append('    }')
        fern += ['    return acc + hits + (int)level;', '}']
        c_lines += ['    return acc + hits + f2i(level);', '}']
        o.fern.extend(fern)
        o.c.extend(lifted + c_lines)
        o.size += sum(len(x) + 1 for x in fern)
        self.callable.append((name, 'int', ['int']))

    def floats(self, u, n):
        """Float code with casts and a do-while loop."""
        r, o = self.r, self.o
        name = 'blend_%d_%d' % (u, n)
        s = Scope()
        s.add('float', 'p')
        s.add('float', 'q')
        s.add('int', 'times')
        s.add('float', 'scale_%d' % u)
        o.both('float %s(float p, float q, int times) {' % name,
               'double %s(double p, double q, int times) {' % name)
        o.both('    float r = p;', '    double r = p;')
        o.both('    int t = 0;')
        s.add('float', 'r')
        s.add('int', 't')
        o.both('    do {')
        v = self.e.float_expr(s, 3)
        o.both('        r = %s;' % v[0], '        r = %s;' % v[1])
        o.both('        if (r > 1000.0 || r < -1000.0) {')
        o.both('            r = r / 1024.0;')
        o.both('        }')
        o.both('        t = t + 1;')
        o.both('    } while (t < times % 50);')
        v = self.e.float_expr(s, 2)
        o.both('    return r + %s;' % v[0], '    return r + %s;' % v[1])
        o.both('}')
        self.callable.append((name, 'float', ['float', 'float', 'int']))

    def driver(self, u, shapes):
        """A function of the unit that allocates arrays and calls the others."""
        r, o = self.r, self.o
        size = r.randint(8, 64)
        o.both('export int run_%d(int n) {' % u, 'int run_%d(int n) {' % u)
        o.both('    int[n] data = %d;' % r.randint(0, 9),
               '    int data[n];')
        c_fill = '    for (int f = 0; f < n; f += 1) { data[f] = %s; }'
        o.c[-1:] = [o.c[-1], c_fill % o.fern[-1].split('= ')[1].rstrip(';')]
        o.both('    float[%d, %d] field = 1.0;' % (size, size // 2 + 2),
               '    double field[%d * %d];' % (size, size // 2 + 2))
        o.c.append('    for (int f = 0; f < %d * %d; f += 1) { field[f] = 1.0; }'
                   % (size, size // 2 + 2))
        o.both('    int result = 0;')
        o.both('    float sum = 0.0;', '    double sum = 0.0;')
        for kind, n in shapes:
            if kind == 'array_loop':
                lim = r.randint(1, 100)
                o.both('    result = result + scan_%d_%d(data, %d);' % (u, n, lim),
                       '    result = result + scan_%d_%d(data, n, %d);' % (u, n, lim))
            elif kind == 'grid':
                w = r.randint(0, 3)
                o.both('    sum = sum + smooth_%d_%d(field, %d.5);' % (u, n, w),
                       '    sum = sum + smooth_%d_%d(field, %d, %d, %d.5);'
                       % (u, n, size, size // 2 + 2, w))
            elif kind == 'nested':
                o.both('    result = result + outer_%d_%d(result %% 100);' % (u, n))
            elif kind == 'floats':
                o.both('    sum = sum + blend_%d_%d(sum, 0.25, %d);' % (u, n, r.randint(1, 9)))
            else:
                o.both('    result = result + kernel_%d_%d(result, n, %d);' % (u, n, r.randint(0, 50)))
        o.both('    count_%d = count_%d + result;' % (u, u))
        o.both('    print_int(result);')
        o.both('    return result + (int)sum;', '    return result + f2i(sum);')
        o.both('}')

    def unit(self, u):
        r, o = self.r, self.o
        o.both('')
        o.both('int count_%d = %d;' % (u, r.randint(0, 100)))
        sc = r.randint(0, 9)
        o.both('float scale_%d = %d.25;' % (u, sc), 'double scale_%d = %d.25;' % (u, sc))
        o.both('int[8] table_%d = 0;' % u, 'int table_%d[8];' % u)
        shapes = []
        makers = {'int_kernel': self.int_kernel, 'array_loop': self.array_loop,
                  'grid': self.grid, 'nested': self.nested, 'floats': self.floats}
        for n in range(r.randint(3, 6)):
            kind = r.choice(list(makers))
            o.both('')
            makers[kind](u, n)
            shapes.append((kind, n))
        o.both('')
        self.driver(u, shapes)

    def program(self, megabytes):
        o = self.o
        o.both('extern void print_int(int v);', 'void print_int(int v);')
        # the conversion of the language: NaN gives 0, the rest saturates
        o.c.append('static int f2i(double d) { return d != d ? 0 : d >= 2147483647.0 ? 2147483647 : '
                   'd <= -2147483648.0 ? -2147483647 - 1 : (int)d; }')
        target = int(megabytes * 1_000_000)
        u = 0
        while o.size < target:
            self.unit(u)
            u += 1
        o.both('')
        o.both('export int main() {', 'int main(void) {')
        o.both('    int total = 0;')
        for k in range(min(u, 50)):
            o.both('    total = total + run_%d(%d);' % (k, 8 + k % 5))
        o.both('    return total % 256;')
        o.both('}')
        return '\n'.join(o.fern) + '\n', '\n'.join(o.c) + '\n'


def sgn(d):
    return '' if d == 0 else (' + 1' if d > 0 else ' - 1')


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('megabytes', type=float)
    ap.add_argument('prefix')
    ap.add_argument('--seed', type=int, default=1)
    a = ap.parse_args()
    fern, c = Gen(a.seed).program(a.megabytes)
    with open(a.prefix + '.fern', 'w') as f:
        f.write(fern)
    with open(a.prefix + '.c', 'w') as f:
        f.write(c)


if __name__ == '__main__':
    main()
