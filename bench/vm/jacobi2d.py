# Twin of jacobi2d.fern.
import sys


def print_float(d):
    s = "%.12g" % d
    if all(ch in "0123456789-" for ch in s):
        s += ".0"
    sys.stdout.write(s)


def init(n, a, b):
    for i in range(n):
        for j in range(n):
            a[i][j] = (float(i) * float(j + 2) + 2.0) / n
            b[i][j] = (float(i) * float(j + 3) + 3.0) / n


def jacobi(steps, n, a, b):
    for _ in range(steps):
        for i in range(1, n - 1):
            for j in range(1, n - 1):
                b[i][j] = 0.2 * (a[i][j] + a[i][j - 1] + a[i][j + 1] + a[i + 1][j] + a[i - 1][j])
        for i in range(1, n - 1):
            for j in range(1, n - 1):
                a[i][j] = 0.2 * (b[i][j] + b[i][j - 1] + b[i][j + 1] + b[i + 1][j] + b[i - 1][j])


def main():
    words = sys.stdin.read().split()
    n, steps = int(words[0]), int(words[1])
    a = [[0.0] * n for _ in range(n)]
    b = [[0.0] * n for _ in range(n)]
    init(n, a, b)
    jacobi(steps, n, a, b)
    total = 0.0
    for i in range(n):
        for j in range(n):
            total = total + a[i][j]
    print_float(total)
    sys.stdout.write("\n")


main()
