# Twin of lu.fern.
import sys


def print_float(d):
    s = "%.12g" % d
    if all(ch in "0123456789-" for ch in s):
        s += ".0"
    sys.stdout.write(s)


def init(n, a):
    for i in range(n):
        for j in range(n):
            a[i][j] = 1.0 / (i + j + 1)
        a[i][i] = a[i][i] + n


def lu(n, a):
    for i in range(n):
        for j in range(i):
            w = a[i][j]
            for k in range(j):
                w = w - a[i][k] * a[k][j]
            a[i][j] = w / a[j][j]
        for j in range(i, n):
            w = a[i][j]
            for k in range(i):
                w = w - a[i][k] * a[k][j]
            a[i][j] = w


def main():
    n = int(sys.stdin.read().split()[0])
    a = [[0.0] * n for _ in range(n)]
    init(n, a)
    lu(n, a)
    total = 0.0
    for i in range(n):
        for j in range(n):
            total = total + a[i][j]
    print_float(total)
    sys.stdout.write("\n")


main()
