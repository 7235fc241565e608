-- Multiplies two 120x120 integer matrices repeatedly and prints a checksum.
-- Matrices are flat arrays indexed i * n + j, as the Fern version's are.
local n = 120
local rounds = 40
local a, b, c = {}, {}, {}
local checksum = 0

for r = 0, rounds - 1 do
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      a[i * n + j] = (i * j + r) % 10
      b[i * n + j] = (i + 2 * j + r) % 7
    end
  end
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      local s = 0
      for k = 0, n - 1 do
        s = s + a[i * n + k] * b[k * n + j]
      end
      c[i * n + j] = s
    end
  end
  local s = 0
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      s = s + c[i * n + j]
    end
  end
  checksum = (checksum + s) % 1000000007
end
print(checksum)
