-- Twin of gemm.fern.
local function print_float(d)
  local s = string.format("%.12g", d)
  if not s:find("[^%d%-]") then s = s .. ".0" end
  io.write(s)
end

local function matrix(n, m)
  local a = {}
  for i = 0, n - 1 do
    local row = {}
    for j = 0, m - 1 do row[j] = 0.0 end
    a[i] = row
  end
  return a
end

local function init(n, a, b, c)
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      a[i][j] = (i * (j + 1) % n) / n
      b[i][j] = (i * (j + 2) % n) / n
      c[i][j] = ((i * j + 1) % n) / n
    end
  end
end

local function gemm(n, alpha, beta, a, b, c)
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      c[i][j] = c[i][j] * beta
    end
    for k = 0, n - 1 do
      for j = 0, n - 1 do
        c[i][j] = c[i][j] + alpha * a[i][k] * b[k][j]
      end
    end
  end
end

local n = io.read("*n")
local a, b, c = matrix(n, n), matrix(n, n), matrix(n, n)
local sum = 0.0
init(n, a, b, c)
gemm(n, 1.5, 1.2, a, b, c)
for i = 0, n - 1 do
  for j = 0, n - 1 do
    sum = sum + c[i][j]
  end
end
print_float(sum)
io.write("\n")
