/* Twin of spectralnorm.fern. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

/* Entry (i, j) of the matrix. eval_a(1, 0) is 1/3 but eval_a(0, 1) is 1/2, so A is not symmetric
   and the transposed product needs its own loop. */
static double eval_a(int i, int j) { return 1.0 / (double)((i + j) * (i + j + 1) / 2 + i + 1); }

static void times(int n, const double *v, double *av) {
    double sum;
    for (int i = 0; i < n; i++) {
        sum = 0.0;
        for (int j = 0; j < n; j++) sum = sum + eval_a(i, j) * v[j];
        av[i] = sum;
    }
}

static void times_transposed(int n, const double *v, double *atv) {
    double sum;
    for (int i = 0; i < n; i++) {
        sum = 0.0;
        for (int j = 0; j < n; j++) sum = sum + eval_a(j, i) * v[j];
        atv[i] = sum;
    }
}

/* w is scratch for A v; atav receives the transpose of A times w. */
static void times_at_a(int n, const double *v, double *atav, double *w) {
    times(n, v, w);
    times_transposed(n, w, atav);
}

int main(void) {
    int n = 0;
    if (scanf("%d", &n) != 1) return 1;
    double *u = calloc((size_t)n, sizeof *u), *v = calloc((size_t)n, sizeof *v), *w = calloc((size_t)n, sizeof *w);
    double vbv = 0.0, vv = 0.0;
    for (int i = 0; i < n; i++) u[i] = 1.0;
    for (int i = 0; i < 10; i++) {
        times_at_a(n, u, v, w);
        times_at_a(n, v, u, w);
    }
    for (int i = 0; i < n; i++) {
        vbv = vbv + u[i] * v[i];
        vv = vv + v[i] * v[i];
    }
    /* After the loop u is AᵀA v, so vbv / vv is the Rayleigh quotient of AᵀA at v, and its square
       root estimates A's largest singular value. */
    printf("%.9f\n", sqrt(vbv / vv));
    free(u);
    free(v);
    free(w);
    return 0;
}
