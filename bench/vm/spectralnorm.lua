-- Twin of spectralnorm.fern.
local floor = math.floor

local function eval_a(i, j)
  return 1.0 / (floor((i + j) * (i + j + 1) / 2) + i + 1)
end

local function times(n, v, av)
  local sum
  for i = 0, n - 1 do
    sum = 0.0
    for j = 0, n - 1 do
      sum = sum + eval_a(i, j) * v[j]
    end
    av[i] = sum
  end
end

local function times_transposed(n, v, atv)
  local sum
  for i = 0, n - 1 do
    sum = 0.0
    for j = 0, n - 1 do
      sum = sum + eval_a(j, i) * v[j]
    end
    atv[i] = sum
  end
end

local function times_at_a(n, v, atav, w)
  times(n, v, w)
  times_transposed(n, w, atav)
end

local n = io.read("*n")
local u, v, w = {}, {}, {}
for i = 0, n - 1 do u[i] = 1.0; v[i] = 0.0; w[i] = 0.0 end
for i = 1, 10 do
  times_at_a(n, u, v, w)
  times_at_a(n, v, u, w)
end
local vbv, vv = 0.0, 0.0
for i = 0, n - 1 do
  vbv = vbv + u[i] * v[i]
  vv = vv + v[i] * v[i]
end
io.write(string.format("%.9f\n", math.sqrt(vbv / vv)))
