# Twin of covariance.fern.
import sys


def print_float(d):
    s = "%.12g" % d
    if all(ch in "0123456789-" for ch in s):
        s += ".0"
    sys.stdout.write(s)


def init(n, m, data):
    for i in range(n):
        for j in range(m):
            data[i][j] = (i * j) / m + float(i % 7)


def covariance(n, m, data, cov, mean):
    for j in range(m):
        s = 0.0
        for i in range(n):
            s = s + data[i][j]
        mean[j] = s / n
    for i in range(n):
        for j in range(m):
            data[i][j] = data[i][j] - mean[j]
    for i in range(m):
        for j in range(i, m):
            s = 0.0
            for k in range(n):
                s = s + data[k][i] * data[k][j]
            s = s / (n - 1.0)
            cov[i][j] = s
            cov[j][i] = s


def main():
    words = sys.stdin.read().split()
    n, m = int(words[0]), int(words[1])
    data = [[0.0] * m for _ in range(n)]
    cov = [[0.0] * m for _ in range(m)]
    mean = [0.0] * m
    init(n, m, data)
    covariance(n, m, data, cov, mean)
    total = 0.0
    for i in range(m):
        for j in range(m):
            total = total + cov[i][j]
    print_float(total)
    sys.stdout.write("\n")


main()
