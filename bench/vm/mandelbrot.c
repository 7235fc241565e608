/* Twin of mandelbrot.fern. */
#include <stdio.h>

int main(void) {
    int n = 0, bits = 0, bit_count = 0, i;
    double zr, zi, tr, ti, cr, ci;
    if (scanf("%d", &n) != 1) return 1;
    printf("P4\n%d %d\n", n, n);
    for (int y = 0; y < n; y++) {
        /* Pixel (x, y) samples c with imaginary part in [-1, 1) and real part in [-1.5, 0.5). */
        ci = 2.0 * (double)y / (double)n - 1.0;
        for (int x = 0; x < n; x++) {
            zr = zi = tr = ti = 0.0;
            cr = 2.0 * (double)x / (double)n - 1.5;
            i = 0;
            while (i < 50 && tr + ti <= 4.0) {
                /* zi is updated before zr because it needs the old zr; tr and ti keep the squares,
                   so the escape test reuses them. */
                zi = 2.0 * zr * zi + ci;
                zr = tr - ti + cr;
                tr = zr * zr;
                ti = zi * zi;
                i = i + 1;
            }
            bits = bits * 2;
            if (tr + ti <= 4.0) bits = bits + 1;
            bit_count = bit_count + 1;
            if (bit_count == 8) {
                putchar(bits);
                bits = 0;
                bit_count = 0;
            } else if (x == n - 1) {
                /* A row's last byte is padded with zero bits on the right: for n = 10 the final
                   two bits shift left by 6. */
                for (int s = 0; s < 8 - n % 8; s++) bits = bits * 2;
                putchar(bits);
                bits = 0;
                bit_count = 0;
            }
        }
    }
    return 0;
}
