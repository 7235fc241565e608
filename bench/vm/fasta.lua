-- Twin of fasta.fern.
local write, byte, char = io.write, string.byte, string.char
local last = 42

local function random(limit)
  last = (last * 3877 + 29573) % 139968
  return limit * last / 139968.0
end

local function repeat_fasta(seq, n)
  local len = #seq
  local k, m, i = 0, 0, 0
  while i < n do
    m = n - i
    if m > 60 then
      m = 60
    end
    for j = 0, m - 1 do
      write(char(byte(seq, k + 1)))
      k = k + 1
      if k == len then
        k = 0
      end
    end
    write("\n")
    i = i + 60
  end
end

local function random_fasta(symbols, probabilities, n)
  local len = #symbols
  local cumulative = {}
  local sum, r, m, s = 0.0, 0.0, 0, 0
  local i = 0
  for j = 0, len - 1 do
    sum = sum + probabilities[j + 1]
    cumulative[j] = sum
  end
  while i < n do
    m = n - i
    if m > 60 then
      m = 60
    end
    for j = 0, m - 1 do
      r = random(1.0)
      s = 0
      while s < len - 1 and r >= cumulative[s] do
        s = s + 1
      end
      write(char(byte(symbols, s + 1)))
    end
    write("\n")
    i = i + 60
  end
end

local n = io.read("*n")
write(">ONE Homo sapiens alu\n")
repeat_fasta("GGCCGGGCGCGGTGGCTCACGCCTGTAATCCCAGCACTTTGGGAGGCCGAGGCGGGCGGATCACCTGAGGTCAGGAGTTCGAGACCAGCCTGGCCAACATGGTGAAACCCCGTCTCTACTAAAAATACAAAAATTAGCCGGGCGTGGTGGCGCGCGCCTGTAATCCCAGCTACTCGGGAGGCTGAGGCAGGAGAATCGCTTGAACCCGGGAGGCGGAGGTTGCAGTGAGCCGAGATCGCGCCACTGCACTCCAGCCTGGGCGACAGAGCGAGACTCCGTCTCAAAAA", 2 * n)
write(">TWO IUB ambiguity codes\n")
random_fasta("acgtBDHKMNRSVWY", {0.27, 0.12, 0.12, 0.27, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02, 0.02}, 3 * n)
write(">THREE Homo sapiens frequency\n")
random_fasta("acgt", {0.3029549426680, 0.1979883004921, 0.1975473066391, 0.3015094502008}, 5 * n)
