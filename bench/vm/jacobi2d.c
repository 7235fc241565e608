/* Twin of jacobi2d.fern. */
#include <stdlib.h>

#include "fmt.h"

static void init(int n, double a[n][n], double b[n][n]) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            a[i][j] = ((double)i * (double)(j + 2) + 2.0) / (double)n;
            b[i][j] = ((double)i * (double)(j + 3) + 3.0) / (double)n;
        }
}

/* Each time step makes two sweeps, b from a and then a from b, so a holds the result after every
   step. */
static void jacobi(int steps, int n, double a[n][n], double b[n][n]) {
    for (int t = 0; t < steps; t++) {
        /* Each interior cell becomes 0.2 times the sum of itself and its four neighbours, the mean
           of five values. Rows and columns 0 and n - 1 are never written and keep their initial
           values, and with n < 3 nothing changes. */
        for (int i = 1; i < n - 1; i++)
            for (int j = 1; j < n - 1; j++)
                b[i][j] = 0.2 * (a[i][j] + a[i][j - 1] + a[i][j + 1] + a[i + 1][j] + a[i - 1][j]);
        for (int i = 1; i < n - 1; i++)
            for (int j = 1; j < n - 1; j++)
                a[i][j] = 0.2 * (b[i][j] + b[i][j - 1] + b[i][j + 1] + b[i + 1][j] + b[i - 1][j]);
    }
}

int main(void) {
    int n = 0, steps = 0;
    if (scanf("%d %d", &n, &steps) != 2) return 1;
    double(*a)[n] = malloc(sizeof(double[n][n]));
    double(*b)[n] = malloc(sizeof(double[n][n]));
    double sum = 0.0;
    init(n, a, b);
    jacobi(steps, n, a, b);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) sum = sum + a[i][j];
    print_float(sum);
    putchar('\n');
    free(a);
    free(b);
    return 0;
}
