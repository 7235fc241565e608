# Twin of floyd.fern.
import sys


def init(n, path):
    for i in range(n):
        for j in range(n):
            path[i][j] = i * j % 7 + 1
            if (i + j) % 13 == 0 or (i + j) % 7 == 0 or (i + j) % 11 == 0:
                path[i][j] = 999


def floyd(n, path):
    for k in range(n):
        for i in range(n):
            for j in range(n):
                if path[i][k] + path[k][j] < path[i][j]:
                    path[i][j] = path[i][k] + path[k][j]


def main():
    n = int(sys.stdin.read().split()[0])
    path = [[0] * n for _ in range(n)]
    init(n, path)
    floyd(n, path)
    total = 0
    for i in range(n):
        for j in range(n):
            total = total + path[i][j]
    print(total)


main()
