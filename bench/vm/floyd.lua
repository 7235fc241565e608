-- Twin of floyd.fern.
local function matrix(n, m)
  local a = {}
  for i = 0, n - 1 do
    local row = {}
    for j = 0, m - 1 do row[j] = 0.0 end
    a[i] = row
  end
  return a
end

local function init(n, path)
  for i = 0, n - 1 do
    for j = 0, n - 1 do
      path[i][j] = i * j % 7 + 1
      if (i + j) % 13 == 0 or (i + j) % 7 == 0 or (i + j) % 11 == 0 then
        path[i][j] = 999
      end
    end
  end
end

local function floyd(n, path)
  for k = 0, n - 1 do
    for i = 0, n - 1 do
      for j = 0, n - 1 do
        if path[i][k] + path[k][j] < path[i][j] then
          path[i][j] = path[i][k] + path[k][j]
        end
      end
    end
  end
end

local n = io.read("*n")
local path = matrix(n, n)
local sum = 0
init(n, path)
floyd(n, path)
for i = 0, n - 1 do
  for j = 0, n - 1 do
    sum = sum + path[i][j]
  end
end
io.write(string.format("%d\n", sum))
