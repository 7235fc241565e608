/* Twin of lu.fern. */
#include <stdlib.h>

#include "fmt.h"

static void init(int n, double a[n][n]) {
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) a[i][j] = 1.0 / (double)(i + j + 1);
        /* Adding n makes the diagonal outweigh the rest of its row, so the factoring divides by no
           pivot near zero. */
        a[i][i] = a[i][i] + (double)n;
    }
}

/* Factors a in place without row swaps: L (its unit diagonal not stored) below the diagonal, U on
   and above. Row i's L entries come first because the U loop reads them. */
static void lu(int n, double a[n][n]) {
    double w;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < i; j++) {
            w = a[i][j];
            for (int k = 0; k < j; k++) w = w - a[i][k] * a[k][j];
            a[i][j] = w / a[j][j];
        }
        for (int j = i; j < n; j++) {
            w = a[i][j];
            for (int k = 0; k < i; k++) w = w - a[i][k] * a[k][j];
            a[i][j] = w;
        }
    }
}

int main(void) {
    int n = 0;
    if (scanf("%d", &n) != 1) return 1;
    double(*a)[n] = malloc(sizeof(double[n][n]));
    double sum = 0.0;
    init(n, a);
    lu(n, a);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) sum = sum + a[i][j];
    print_float(sum);
    putchar('\n');
    free(a);
    return 0;
}
