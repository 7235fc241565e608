/* Twin of floyd.fern. */
#include <stdio.h>
#include <stdlib.h>

static void init(int n, int path[n][n]) {
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) {
            /* Weights run from 1 to 7, but cells whose i + j is a multiple of 13, 7 or 11, (0, 0)
               among them, get 999. */
            path[i][j] = i * j % 7 + 1;
            if ((i + j) % 13 == 0 || (i + j) % 7 == 0 || (i + j) % 11 == 0) path[i][j] = 999;
        }
}

static void floyd(int n, int path[n][n]) {
    /* k must be outermost: after round k, path[i][j] is the shortest route using only
       intermediates 0..k. */
    for (int k = 0; k < n; k++)
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (path[i][k] + path[k][j] < path[i][j]) path[i][j] = path[i][k] + path[k][j];
}

int main(void) {
    int n = 0;
    if (scanf("%d", &n) != 1) return 1;
    int(*path)[n] = malloc(sizeof(int[n][n]));
    int sum = 0;
    init(n, path);
    floyd(n, path);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) sum = sum + path[i][j];
    printf("%d\n", sum);
    free(path);
    return 0;
}
