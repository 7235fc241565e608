-- Sums the Mandelbrot escape times over a grid of points: float arithmetic
-- in a tight loop.
local width, height, limit = 960, 720, 200
local total = 0

for row = 0, height - 1 do
  local cy = -1.2 + 2.4 * row / height
  for col = 0, width - 1 do
    local cx = -2.2 + 3.2 * col / width
    local x, y, k = 0.0, 0.0, 0
    while k < limit and x * x + y * y <= 4.0 do
      local t = x * x - y * y + cx
      y = 2.0 * x * y + cy
      x = t
      k = k + 1
    end
    total = total + k
  end
end
print(total)
