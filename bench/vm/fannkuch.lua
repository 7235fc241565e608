-- Twin of fannkuch.fern.
local floor = math.floor
local n = io.read("*n")
local perm, perm1, count = {}, {}, {}
local checksum, max_flips, perm_count = 0, 0, 0
local flips, k, t, perm0, rotating
local r = n
local more = true
for i = 0, n - 1 do perm1[i] = i; perm[i] = 0; count[i] = 0 end
while more do
  while r ~= 1 do
    count[r - 1] = r
    r = r - 1
  end
  for i = 0, n - 1 do
    perm[i] = perm1[i]
  end
  flips = 0
  k = perm[0]
  while k ~= 0 do
    for i = 0, floor((k + 1) / 2) - 1 do
      t = perm[i]
      perm[i] = perm[k - i]
      perm[k - i] = t
    end
    flips = flips + 1
    k = perm[0]
  end
  if flips > max_flips then
    max_flips = flips
  end
  if perm_count % 2 == 0 then
    checksum = checksum + flips
  else
    checksum = checksum - flips
  end
  rotating = true
  while rotating do
    if r == n then
      rotating = false
      more = false
    else
      perm0 = perm1[0]
      for i = 0, r - 1 do
        perm1[i] = perm1[i + 1]
      end
      perm1[r] = perm0
      count[r] = count[r] - 1
      if count[r] > 0 then
        rotating = false
      else
        r = r + 1
      end
    end
  end
  perm_count = perm_count + 1
end
io.write(string.format("%d\nPfannkuchen(%d) = %d\n", checksum, n, max_flips))
