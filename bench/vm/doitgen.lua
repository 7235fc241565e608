-- Twin of doitgen.fern.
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

local function init(n, a, c4)
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      for k = 0, n - 1 do
        a[i][j][k] = ((i * j + k) % n) / n
      end
    end
  end
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      c4[i][j] = (i * j % n) / (n * n)
    end
  end
end

local function doitgen(n, a, c4, sum)
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      for k = 0, n - 1 do
        sum[k] = 0.0
        for s = 0, n - 1 do
          sum[k] = sum[k] + a[i][j][s] * c4[s][k]
        end
      end
      for k = 0, n - 1 do
        a[i][j][k] = sum[k]
      end
    end
  end
end

local n = io.read("*n")
local rounds = io.read("*n")
local a = {}
for i = 0, n - 1 do a[i] = matrix(n, n) end
local c4, sum = matrix(n, n), {}
local total = 0.0
init(n, a, c4)
for t = 1, rounds do
  doitgen(n, a, c4, sum)
end
for i = 0, n - 1 do
  for j = 0, n - 1 do
    for k = 0, n - 1 do
      total = total + a[i][j][k]
    end
  end
end
print_float(total)
io.write("\n")
