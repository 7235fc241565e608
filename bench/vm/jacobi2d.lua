-- Twin of jacobi2d.fern.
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

local function init(n, a, b)
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      a[i][j] = (i * (j + 2.0) + 2.0) / n
      b[i][j] = (i * (j + 3.0) + 3.0) / n
    end
  end
end

local function jacobi(steps, n, a, b)
  for t = 0, steps - 1 do
    for i = 1, n - 2 do
      for j = 1, n - 2 do
        b[i][j] = 0.2 * (a[i][j] + a[i][j - 1] + a[i][j + 1] + a[i + 1][j] + a[i - 1][j])
      end
    end
    for i = 1, n - 2 do
      for j = 1, n - 2 do
        a[i][j] = 0.2 * (b[i][j] + b[i][j - 1] + b[i][j + 1] + b[i + 1][j] + b[i - 1][j])
      end
    end
  end
end

local n = io.read("*n")
local steps = io.read("*n")
local a, b = matrix(n, n), matrix(n, n)
local sum = 0.0
init(n, a, b)
jacobi(steps, n, a, b)
for i = 0, n - 1 do
  for j = 0, n - 1 do
    sum = sum + a[i][j]
  end
end
print_float(sum)
io.write("\n")
