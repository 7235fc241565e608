-- Twin of nbody.fern.
local sqrt = math.sqrt
local x, y, z, vx, vy, vz, mass = {}, {}, {}, {}, {}, {}, {}

local function body(i, px, py, pz, qx, qy, qz, m)
  local pi = 3.141592653589793
  local solar = 4.0 * pi * pi
  local days = 365.24
  x[i] = px
  y[i] = py
  z[i] = pz
  vx[i] = qx * days
  vy[i] = qy * days
  vz[i] = qz * days
  mass[i] = m * solar
end

local function offset_momentum()
  local px, py, pz = 0.0, 0.0, 0.0
  local solar = 4.0 * 3.141592653589793 * 3.141592653589793
  for i = 0, 4 do
    px = px + vx[i] * mass[i]
    py = py + vy[i] * mass[i]
    pz = pz + vz[i] * mass[i]
  end
  vx[0] = -px / solar
  vy[0] = -py / solar
  vz[0] = -pz / solar
end

local function energy()
  local e = 0.0
  local dx, dy, dz
  for i = 0, 4 do
    e = e + 0.5 * mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i])
    for j = i + 1, 4 do
      dx = x[i] - x[j]
      dy = y[i] - y[j]
      dz = z[i] - z[j]
      e = e - mass[i] * mass[j] / sqrt(dx * dx + dy * dy + dz * dz)
    end
  end
  return e
end

local function advance(dt)
  local dx, dy, dz, d2, mag, mi, mj
  for i = 0, 4 do
    for j = i + 1, 4 do
      dx = x[i] - x[j]
      dy = y[i] - y[j]
      dz = z[i] - z[j]
      d2 = dx * dx + dy * dy + dz * dz
      mag = dt / (d2 * sqrt(d2))
      mi = mass[i] * mag
      mj = mass[j] * mag
      vx[i] = vx[i] - dx * mj
      vy[i] = vy[i] - dy * mj
      vz[i] = vz[i] - dz * mj
      vx[j] = vx[j] + dx * mi
      vy[j] = vy[j] + dy * mi
      vz[j] = vz[j] + dz * mi
    end
  end
  for i = 0, 4 do
    x[i] = x[i] + dt * vx[i]
    y[i] = y[i] + dt * vy[i]
    z[i] = z[i] + dt * vz[i]
  end
end

local n = io.read("*n")
body(0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0)
body(1, 4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
     1.66007664274403694e-03, 7.69901118419740425e-03, -6.90460016972063023e-05, 9.54791938424326609e-04)
body(2, 8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
     -2.76742510726862411e-03, 4.99852801234917238e-03, 2.30417297573763929e-05, 2.85885980666130812e-04)
body(3, 1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
     2.96460137564761618e-03, 2.37847173959480950e-03, -2.96589568540237556e-05, 4.36624404335156298e-05)
body(4, 1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
     2.68067772490389322e-03, 1.62824170038242295e-03, -9.51592254519715870e-05, 5.15138902046611451e-05)
offset_momentum()
io.write(string.format("%.9f\n", energy()))
for s = 1, n do advance(0.01) end
io.write(string.format("%.9f\n", energy()))
