# Twin of gemm.fern.
import sys


def print_float(d):
    s = "%.12g" % d
    if all(ch in "0123456789-" for ch in s):
        s += ".0"
    sys.stdout.write(s)


def init(n, a, b, c):
    for i in range(n):
        for j in range(n):
            a[i][j] = (i * (j + 1) % n) / n
            b[i][j] = (i * (j + 2) % n) / n
            c[i][j] = ((i * j + 1) % n) / n


def gemm(n, alpha, beta, a, b, c):
    for i in range(n):
        for j in range(n):
            c[i][j] = c[i][j] * beta
        for k in range(n):
            for j in range(n):
                c[i][j] = c[i][j] + alpha * a[i][k] * b[k][j]


def main():
    n = int(sys.stdin.read().split()[0])
    a = [[0.0] * n for _ in range(n)]
    b = [[0.0] * n for _ in range(n)]
    c = [[0.0] * n for _ in range(n)]
    init(n, a, b, c)
    gemm(n, 1.5, 1.2, a, b, c)
    total = 0.0
    for i in range(n):
        for j in range(n):
            total = total + c[i][j]
    print_float(total)
    sys.stdout.write("\n")


main()
