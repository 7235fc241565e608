/* Twin of fannkuch.fern. */
#include <stdio.h>
#include <stdlib.h>

int main(void) {
    int n = 0;
    if (scanf("%d", &n) != 1) return 1;
    int *perm = calloc((size_t)n, sizeof *perm), *perm1 = calloc((size_t)n, sizeof *perm1);
    int *count = calloc((size_t)n, sizeof *count);
    int checksum = 0, max_flips = 0, perm_count = 0, flips, k, t, r = n, perm0;
    int more = 1, rotating;
    for (int i = 0; i < n; i++) perm1[i] = i;
    while (more) {
        /* Resets count[i] to i + 1 for each position below r: the rotations left at that level
           before it carries into the next. */
        while (r != 1) {
            count[r - 1] = r;
            r = r - 1;
        }
        for (int i = 0; i < n; i++) perm[i] = perm1[i];
        flips = 0;
        k = perm[0];
        /* Reverses perm[0..k] until 0 is in front; (k + 1) / 2 swaps reverse k + 1 entries, so k =
           3 swaps 0 with 3 and 1 with 2. */
        while (k != 0) {
            for (int i = 0; i < (k + 1) / 2; i++) {
                t = perm[i];
                perm[i] = perm[k - i];
                perm[k - i] = t;
            }
            flips = flips + 1;
            k = perm[0];
        }
        if (flips > max_flips) max_flips = flips;
        /* Flips of even-numbered permutations are added and those of odd ones subtracted. */
        if (perm_count % 2 == 0)
            checksum = checksum + flips;
        else
            checksum = checksum - flips;
        rotating = 1;
        while (rotating) {
            if (r == n) {
                rotating = 0;
                more = 0;
            } else {
                /* Rotates perm1[0..r] left by one. When count[r] reaches zero the rotation carries
                   to r + 1, and r == n means every permutation was visited. */
                perm0 = perm1[0];
                for (int i = 0; i < r; i++) perm1[i] = perm1[i + 1];
                perm1[r] = perm0;
                count[r] = count[r] - 1;
                if (count[r] > 0)
                    rotating = 0;
                else
                    r = r + 1;
            }
        }
        perm_count = perm_count + 1;
    }
    printf("%d\nPfannkuchen(%d) = %d\n", checksum, n, max_flips);
    free(perm);
    free(perm1);
    free(count);
    return 0;
}
