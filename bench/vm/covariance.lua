-- Twin of covariance.fern.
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

local function init(n, m, data)
  for i = 0, n - 1 do
    for j = 0, m - 1 do
      data[i][j] = (i * j) / m + i % 7
    end
  end
end

local function covariance(n, m, data, cov, mean)
  local s
  for j = 0, m - 1 do
    s = 0.0
    for i = 0, n - 1 do
      s = s + data[i][j]
    end
    mean[j] = s / n
  end
  for i = 0, n - 1 do
    for j = 0, m - 1 do
      data[i][j] = data[i][j] - mean[j]
    end
  end
  for i = 0, m - 1 do
    for j = i, m - 1 do
      s = 0.0
      for k = 0, n - 1 do
        s = s + data[k][i] * data[k][j]
      end
      s = s / (n - 1.0)
      cov[i][j] = s
      cov[j][i] = s
    end
  end
end

local n = io.read("*n")
local m = io.read("*n")
local data, cov, mean = matrix(n, m), matrix(m, m), {}
local sum = 0.0
init(n, m, data)
covariance(n, m, data, cov, mean)
for i = 0, m - 1 do
  for j = 0, m - 1 do
    sum = sum + cov[i][j]
  end
end
print_float(sum)
io.write("\n")
