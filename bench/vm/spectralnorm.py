# Twin of spectralnorm.fern.
import sys
from math import sqrt


def eval_a(i, j):
    return 1.0 / ((i + j) * (i + j + 1) // 2 + i + 1)


def times(n, v, av):
    for i in range(n):
        total = 0.0
        for j in range(n):
            total = total + eval_a(i, j) * v[j]
        av[i] = total


def times_transposed(n, v, atv):
    for i in range(n):
        total = 0.0
        for j in range(n):
            total = total + eval_a(j, i) * v[j]
        atv[i] = total


def times_at_a(n, v, atav, w):
    times(n, v, w)
    times_transposed(n, w, atav)


def main():
    n = int(sys.stdin.read().split()[0])
    u = [1.0] * n
    v = [0.0] * n
    w = [0.0] * n
    for _ in range(10):
        times_at_a(n, u, v, w)
        times_at_a(n, v, u, w)
    vbv = vv = 0.0
    for i in range(n):
        vbv = vbv + u[i] * v[i]
        vv = vv + v[i] * v[i]
    print("%.9f" % sqrt(vbv / vv))


main()
