/* Twin of fasta.fern. */
#include <stdio.h>

/* Generator state shared by both random_fasta calls, so the third section continues the second's
   sequence. */
static int last = 42;

static double random_number(double limit) {
    /* A linear congruential step; last stays in [0, 139968), so the result lies in [0, limit). */
    last = (last * 3877 + 29573) % 139968;
    return limit * (double)last / 139968.0;
}

/* Prints n characters of seq, wrapping to its start at len, 60 to a line; n = 130 gives lines of
   60, 60 and 10. */
static void repeat_fasta(const char *seq, int len, int n) {
    int k = 0, m, i = 0;
    while (i < n) {
        m = n - i;
        if (m > 60) m = 60;
        for (int j = 0; j < m; j++) {
            putchar(seq[k]);
            k = k + 1;
            if (k == len) k = 0;
        }
        putchar('\n');
        i = i + 60;
    }
}

static void random_fasta(const char *symbols, const double *probabilities, int len, int n) {
    double cumulative[16], sum = 0.0, r;
    int m, s, i = 0;
    /* cumulative[j] is the sum of the first j + 1 probabilities, with room for at most 16 symbols. */
    for (int j = 0; j < len; j++) {
        sum = sum + probabilities[j];
        cumulative[j] = sum;
    }
    while (i < n) {
        m = n - i;
        if (m > 60) m = 60;
        for (int j = 0; j < m; j++) {
            r = random_number(1.0);
            s = 0;
            while (s < len - 1 && r >= cumulative[s]) s = s + 1;
            putchar(symbols[s]);
        }
        putchar('\n');
        i = i + 60;
    }
}

int main(void) {
    static const double iub[] = {0.27, 0.12, 0.12, 0.27, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02};
    static const double homo[] = {0.3029549426680, 0.1979883004921, 0.1975473066391, 0.3015094502008};
    int n = 0;
    if (scanf("%d", &n) != 1) return 1;
    puts(">ONE Homo sapiens alu");
    repeat_fasta("GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGGGAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGACCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAATACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCAGCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGGAGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCCAGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA", 287, 2 * n);
    puts(">TWO IUB ambiguity codes");
    random_fasta("acgtBDHKMNRSVWY", iub, 15, 3 * n);
    puts(">THREE Homo sapiens frequency");
    random_fasta("acgt", homo, 4, 5 * n);
    return 0;
}
