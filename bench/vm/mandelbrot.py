# Twin of mandelbrot.fern.
import sys


def main():
    n = int(sys.stdin.read().split()[0])
    out = bytearray(b"P4\n%d %d\n" % (n, n))
    bits = bit_count = 0
    for y in range(n):
        ci = 2.0 * y / n - 1.0
        for x in range(n):
            zr = zi = tr = ti = 0.0
            cr = 2.0 * x / n - 1.5
            i = 0
            while i < 50 and tr + ti <= 4.0:
                zi = 2.0 * zr * zi + ci
                zr = tr - ti + cr
                tr = zr * zr
                ti = zi * zi
                i = i + 1
            bits = bits * 2
            if tr + ti <= 4.0:
                bits = bits + 1
            bit_count = bit_count + 1
            if bit_count == 8:
                out.append(bits & 255)
                bits = 0
                bit_count = 0
            elif x == n - 1:
                for _ in range(8 - n % 8):
                    bits = bits * 2
                out.append(bits & 255)
                bits = 0
                bit_count = 0
    sys.stdout.buffer.write(out)


main()
