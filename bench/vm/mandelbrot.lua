-- Twin of mandelbrot.fern.
local char, write = string.char, io.write
local n = io.read("*n")
local bits, bit_count = 0, 0
local zr, zi, tr, ti, cr, ci, i
write("P4\n", string.format("%d %d\n", n, n))
for y = 0, n - 1 do
  ci = 2.0 * y / n - 1.0
  for x = 0, n - 1 do
    zr, zi, tr, ti = 0.0, 0.0, 0.0, 0.0
    cr = 2.0 * x / n - 1.5
    i = 0
    while i < 50 and tr + ti <= 4.0 do
      zi = 2.0 * zr * zi + ci
      zr = tr - ti + cr
      tr = zr * zr
      ti = zi * zi
      i = i + 1
    end
    bits = bits * 2
    if tr + ti <= 4.0 then
      bits = bits + 1
    end
    bit_count = bit_count + 1
    if bit_count == 8 then
      write(char(bits))
      bits = 0
      bit_count = 0
    elseif x == n - 1 then
      for s = 1, 8 - n % 8 do
        bits = bits * 2
      end
      write(char(bits))
      bits = 0
      bit_count = 0
    end
  end
end
