-- Approximates pi as the integral of 4 / (1 + x * x) over [0, 1] with the
-- midpoint rule, and prints the estimate and its error.

-- Formats a float the way fernvm's print_float does: %.12g, with ".0"
-- appended when the result looks like an integer.
local function fern_float(v)
  local s = string.format("%.12g", v)
  if not s:find("[%.eEni]") then
    s = s .. ".0"
  end
  return s
end

local steps = 32000000
local h = 1.0 / steps
local sum = 0.0
for i = 0, steps - 1 do
  local x = (i + 0.5) * h
  sum = sum + 4.0 / (1.0 + x * x)
end
local pi = sum * h
print(fern_float(pi) .. " " .. fern_float(pi - 3.14159265358979))
