# Twin of fasta.fern.
import sys

last = 42


def random(limit):
    global last
    last = (last * 3877 + 29573) % 139968
    return limit * last / 139968.0


def repeat_fasta(out, seq, n):
    length = len(seq)
    k = 0
    i = 0
    while i < n:
        m = n - i
        if m > 60:
            m = 60
        for _ in range(m):
            out.append(seq[k])
            k = k + 1
            if k == length:
                k = 0
        out.append("\n")
        i = i + 60


def random_fasta(out, symbols, probabilities, n):
    length = len(symbols)
    cumulative = [0.0] * length
    total = 0.0
    for j in range(length):
        total = total + probabilities[j]
        cumulative[j] = total
    i = 0
    while i < n:
        m = n - i
        if m > 60:
            m = 60
        for _ in range(m):
            r = random(1.0)
            s = 0
            while s < length - 1 and r >= cumulative[s]:
                s = s + 1
            out.append(symbols[s])
        out.append("\n")
        i = i + 60


def main():
    n = int(sys.stdin.read().split()[0])
    out = []
    out.append(">ONE Homo sapiens alu\n")
    repeat_fasta(out, "GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGGGAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGACCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAATACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCAGCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGGAGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCCAGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA", 2 * n)
    out.append(">TWO IUB ambiguity codes\n")
    random_fasta(out, "acgtBDHKMNRSVWY", [0.27, 0.12, 0.12, 0.27, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02], 3 * n)
    out.append(">THREE Homo sapiens frequency\n")
    random_fasta(out, "acgt", [0.3029549426680, 0.1979883004921, 0.1975473066391, 0.3015094502008], 5 * n)
    sys.stdout.write("".join(out))


main()
