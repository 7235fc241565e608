/* Twin of gemm.fern. */
#include <stdlib.h>

#include "fmt.h"

static void init(int n, double a[n][n], double b[n][n], double c[n][n]) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            /* Every entry lies in [0, 1), because the modulus keeps each numerator below n. */
            a[i][j] = (double)(i * (j + 1) % n) / (double)n;
            b[i][j] = (double)(i * (j + 2) % n) / (double)n;
            c[i][j] = (double)((i * j + 1) % n) / (double)n;
        }
}

/* Computes c = alpha * a * b + beta * c in place, one row of c at a time: the row is scaled by
   beta, then each a[i][k] term is added. */
static void gemm(int n, double alpha, double beta, double a[n][n], double b[n][n], double c[n][n]) {
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) c[i][j] = c[i][j] * beta;
        /* Looping over k before j keeps the inner loop walking rows of b and c in memory order. */
        for (int k = 0; k < n; k++)
            for (int j = 0; j < n; j++) c[i][j] = c[i][j] + alpha * a[i][k] * b[k][j];
    }
}

int main(void) {
    int n = 0;
    if (scanf("%d", &n) != 1) return 1;
    double(*a)[n] = malloc(sizeof(double[n][n]));
    double(*b)[n] = malloc(sizeof(double[n][n]));
    double(*c)[n] = malloc(sizeof(double[n][n]));
    double sum = 0.0;
    init(n, a, b, c);
    gemm(n, 1.5, 1.2, a, b, c);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) sum = sum + c[i][j];
    print_float(sum);
    putchar('\n');
    free(a);
    free(b);
    free(c);
    return 0;
}
