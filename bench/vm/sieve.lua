-- Counts the primes below two million with the sieve of Eratosthenes,
-- several times over, and prints the count and a running total.
local function sieve(n)
  local composite = {}
  for i = 0, n - 1 do
    composite[i] = false
  end
  local count = 0
  for i = 2, n - 1 do
    if not composite[i] then
      count = count + 1
      if i <= math.floor(n / i) then
        for j = i * i, n - 1, i do
          composite[j] = true
        end
      end
    end
  end
  return count
end

local rounds = 8
local count, total = 0, 0
for r = 0, rounds - 1 do
  count = sieve(2000000 - r)
  total = total + count
end
print(count .. " " .. total)
