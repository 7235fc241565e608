/* Twin of covariance.fern. */
#include <stdlib.h>

#include "fmt.h"

/* Columns are variables and rows are observations. data is centred in place, so it no longer holds
   the input afterwards, and cov gets the sample covariance, divided by n - 1. */
static void init(int n, int m, double data[n][m]) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) data[i][j] = (double)(i * j) / (double)m + (double)(i % 7);
}

static void covariance(int n, int m, double data[n][m], double cov[m][m], double mean[m]) {
    double s;
    for (int j = 0; j < m; j++) {
        s = 0.0;
        for (int i = 0; i < n; i++) s = s + data[i][j];
        mean[j] = s / (double)n;
    }
    for (int i = 0; i < n; i++)
        for (int j = 0; j < m; j++) data[i][j] = data[i][j] - mean[j];
    /* Only the pairs with j >= i are summed, and each result is written to both cov[i][j] and
       cov[j][i], so the matrix comes out symmetric for half the work. */
    for (int i = 0; i < m; i++)
        for (int j = i; j < m; j++) {
            s = 0.0;
            for (int k = 0; k < n; k++) s = s + data[k][i] * data[k][j];
            s = s / ((double)n - 1.0);
            cov[i][j] = s;
            cov[j][i] = s;
        }
}

int main(void) {
    int n = 0, m = 0;
    if (scanf("%d %d", &n, &m) != 2) return 1;
    double(*data)[m] = malloc(sizeof(double[n][m]));
    double(*cov)[m] = malloc(sizeof(double[m][m]));
    double *mean = malloc(sizeof(double[m]));
    double sum = 0.0;
    init(n, m, data);
    covariance(n, m, data, cov, mean);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) sum = sum + cov[i][j];
    print_float(sum);
    putchar('\n');
    free(data);
    free(cov);
    free(mean);
    return 0;
}
