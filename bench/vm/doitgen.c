/* Twin of doitgen.fern. */
#include <stdlib.h>

#include "fmt.h"

static void init(int n, double a[n][n][n], double c4[n][n]) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) a[i][j][k] = (double)((i * j + k) % n) / (double)n;
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) c4[i][j] = (double)(i * j % n) / (double)(n * n);
}

/* Each row a[i][j][0..n) is replaced by its product with c4: sum[k] is the sum over s of
   a[i][j][s] * c4[s][k]. */
static void doitgen(int n, double a[n][n][n], double c4[n][n], double sum[n]) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            for (int k = 0; k < n; k++) {
                sum[k] = 0.0;
                for (int s = 0; s < n; s++) sum[k] = sum[k] + a[i][j][s] * c4[s][k];
            }
            /* The row is copied back only after every k is done, because each sum[k] still reads
               the whole old row; writing into a during the k loop would feed new values into later
               sums. */
            for (int k = 0; k < n; k++) a[i][j][k] = sum[k];
        }
}

int main(void) {
    int n = 0, rounds = 0;
    if (scanf("%d %d", &n, &rounds) != 2) return 1;
    double(*a)[n][n] = malloc(sizeof(double[n][n][n]));
    double(*c4)[n] = malloc(sizeof(double[n][n]));
    double *sum = malloc(sizeof(double[n]));
    double total = 0.0;
    init(n, a, c4);
    /* Each round multiplies the already updated a again. */
    for (int t = 0; t < rounds; t++) doitgen(n, a, c4, sum);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) total = total + a[i][j][k];
    print_float(total);
    putchar('\n');
    free(a);
    free(c4);
    free(sum);
    return 0;
}
