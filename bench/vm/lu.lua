-- Twin of lu.fern.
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

local function init(n, a)
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      a[i][j] = 1.0 / (i + j + 1)
    end
    a[i][i] = a[i][i] + n
  end
end

local function lu(n, a)
  local w
  for i = 0, n - 1 do
    for j = 0, i - 1 do
      w = a[i][j]
      for k = 0, j - 1 do
        w = w - a[i][k] * a[k][j]
      end
      a[i][j] = w / a[j][j]
    end
    for j = i, n - 1 do
      w = a[i][j]
      for k = 0, i - 1 do
        w = w - a[i][k] * a[k][j]
      end
      a[i][j] = w
    end
  end
end

local n = io.read("*n")
local a = matrix(n, n)
local sum = 0.0
init(n, a)
lu(n, a)
for i = 0, n - 1 do
  for j = 0, n - 1 do
    sum = sum + a[i][j]
  end
end
print_float(sum)
io.write("\n")
