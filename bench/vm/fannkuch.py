# Twin of fannkuch.fern.
import sys


def main():
    n = int(sys.stdin.read().split()[0])
    perm = [0] * n
    perm1 = list(range(n))
    count = [0] * n
    checksum = max_flips = perm_count = 0
    r = n
    more = True
    while more:
        while r != 1:
            count[r - 1] = r
            r = r - 1
        for i in range(n):
            perm[i] = perm1[i]
        flips = 0
        k = perm[0]
        while k != 0:
            for i in range((k + 1) // 2):
                t = perm[i]
                perm[i] = perm[k - i]
                perm[k - i] = t
            flips = flips + 1
            k = perm[0]
        if flips > max_flips:
            max_flips = flips
        if perm_count % 2 == 0:
            checksum = checksum + flips
        else:
            checksum = checksum - flips
        rotating = True
        while rotating:
            if r == n:
                rotating = False
                more = False
            else:
                perm0 = perm1[0]
                for i in range(r):
                    perm1[i] = perm1[i + 1]
                perm1[r] = perm0
                count[r] = count[r] - 1
                if count[r] > 0:
                    rotating = False
                else:
                    r = r + 1
        perm_count = perm_count + 1
    print("%d\nPfannkuchen(%d) = %d" % (checksum, n, max_flips))


main()
