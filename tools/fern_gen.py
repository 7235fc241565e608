#!/usr/bin/env python3
"""Generates Fern sources for stress tests and benchmarks.

  fern_gen.py parens N      an expression nested N parentheses deep
  fern_gen.py ifs N         N nested if blocks
  fern_gen.py deep_parens N a program returning 1 nested N parentheses deep
  fern_gen.py chain N       a program returning 1 + 1 + ... + 1 (N terms)
  fern_gen.py whiles N      N nested while loops (the program returns 5)
  fern_gen.py funs N        N nested function definitions, each calling the
                            one inside it (the program returns N)
  fern_gen.py program MB    a realistic program of about MB megabytes
  fern_gen.py decls MB      plain declaration lines, MB megabytes (for the
                            preprocessor round trip)
  fern_gen.py scale N       N globals and N functions that use them, with
                            locals shadowing globals, loops and calls (for
                            the scaling of the semantic phases)
"""
import sys


def parens(n):
    return 'int x = %s1%s;\n' % ('(' * n, ')' * n)


def nested(header, n):
    """A program with n blocks opened by `header` inside each other."""
    out = ['export int main() {\n    int x = 0;\n']
    out.append(('    %s {\n' % header) * n)
    out.append('    x = x + 1;\n')
    out.append('    }\n' * n)
    out.append('    return x;\n}\n')
    return ''.join(out)


def ifs(n):
    return nested('if (x < 1)', n)


def deep_parens(n):
    return 'export int main() {\n    int x = %s1%s;\n    return x;\n}\n' % ('(' * n, ')' * n)


def chain(n):
    return 'export int main() {\n    int x = %s;\n    return x;\n}\n' % ' + '.join(['1'] * n)


def whiles(n):
    return nested('while (x < 5)', n)


def funs(n):
    out = ['export int main() {\n']
    out += ['int f%d(int a) {\n' % d for d in range(n, 0, -1)]
    out.append('return a + 1;\n')
    for d in range(1, n):
        out.append('}\nreturn f%d(a) + 1;\n' % d)
    out.append('}\nreturn f%d(0);\n}\n' % n)
    return ''.join(out)


FUNCTION = '''
extern void print_int{n}(int v);
float scale{n} = 1.5;

export int work{n}(int[rows, cols] grid, float factor) {{
    int total = 0;
    float acc = 0.0;
    bool[cols] seen = false;
    int clamp(int v, int lo, int hi) {{
        if (v < lo) {{ return lo; }}
        if (v > hi) {{ return hi; }}
        return v;
    }}
    for (int i = 0, rows) {{
        for (int j = 0, cols, 2) {{
            total = total + clamp(grid[i, j] * {n} - (i + j) % 7, -100, 100);
            acc = acc + (float)total * factor / 3.25;
            seen[j] = !seen[j] && total >= 0 || i == j;
        }}
    }}
    while (total > 1000) {{
        total = total / 2;
    }}
    do {{
        total = total - 1;
    }} while (total > 0 && !(acc < 0.5));
    print_int{n}(total);
    return total + (int)acc;
}}
'''


def program(megabytes):
    target = int(megabytes * 1_000_000)
    out, size, n = [], 0, 0
    while size < target:
        chunk = FUNCTION.format(n=n)
        out.append(chunk)
        size += len(chunk)
        n += 1
    return ''.join(out)


def decls(megabytes):
    target = int(megabytes * 1_000_000)
    out, size, n = [], 0, 0
    while size < target:
        line = 'int variable_number_%d = %d;\n' % (n, n * 7)
        out.append(line)
        size += len(line)
        n += 1
    return ''.join(out)


SCALE_FUNCTION = '''int f{n}(int a) {{
    int g{n} = a + g{m};
    for (int i = 0, a) {{ g{n} = g{n} + i * g{k}; }}
    return f{m}(g{n});
}}
'''


def scale(n):
    out = ['int g%d = %d;\n' % (i, i) for i in range(n)]
    for i in range(n):
        out.append(SCALE_FUNCTION.format(n=i, m=(i * 7 + 3) % n, k=(i * 13 + 5) % n))
    return ''.join(out)


def main():
    kind, amount = sys.argv[1], sys.argv[2]
    makers = {'parens': lambda: parens(int(amount)), 'ifs': lambda: ifs(int(amount)),
              'program': lambda: program(float(amount)), 'decls': lambda: decls(float(amount)),
              'scale': lambda: scale(int(amount)), 'deep_parens': lambda: deep_parens(int(amount)),
              'chain': lambda: chain(int(amount)), 'whiles': lambda: whiles(int(amount)),
              'funs': lambda: funs(int(amount))}
    sys.stdout.write(makers[kind]())


if __name__ == '__main__':
    main()
