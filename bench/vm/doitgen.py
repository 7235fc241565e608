# Twin of doitgen.fern.
import sys


def print_float(d):
    s = "%.12g" % d
    if all(ch in "0123456789-" for ch in s):
        s += ".0"
    sys.stdout.write(s)


def init(n, a, c4):
    for i in range(n):
        for j in range(n):
            for k in range(n):
                a[i][j][k] = ((i * j + k) % n) / n
    for i in range(n):
        for j in range(n):
            c4[i][j] = (i * j % n) / (n * n)


def doitgen(n, a, c4, total):
    for i in range(n):
        for j in range(n):
            for k in range(n):
                total[k] = 0.0
                for s in range(n):
                    total[k] = total[k] + a[i][j][s] * c4[s][k]
            for k in range(n):
                a[i][j][k] = total[k]


def main():
    words = sys.stdin.read().split()
    n, rounds = int(words[0]), int(words[1])
    a = [[[0.0] * n for _ in range(n)] for _ in range(n)]
    c4 = [[0.0] * n for _ in range(n)]
    sums = [0.0] * n
    init(n, a, c4)
    for _ in range(rounds):
        doitgen(n, a, c4, sums)
    total = 0.0
    for i in range(n):
        for j in range(n):
            for k in range(n):
                total = total + a[i][j][k]
    print_float(total)
    sys.stdout.write("\n")


main()
