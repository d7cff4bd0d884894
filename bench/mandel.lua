local inside, total = 0, 0
for pass = 1, 20 do
  local row = 0
  while row < 192 do
    local ci = row * 0.015625 - 1.5
    local col = 0
    while col < 192 do
      local cr = col * 0.015625 - 2.0
      local zr, zi, zr2, zi2 = 0.0, 0.0, 0.0, 0.0
      local k = 0
      while k < 50 and zr2 + zi2 <= 4.0 do
        zi = 2.0 * zr * zi + ci
        zr = zr2 - zi2 + cr
        zr2 = zr * zr
        zi2 = zi * zi
        k = k + 1
      end
      if k == 50 then
        inside = inside + 1
      end
      total = total + k
      col = col + 1
    end
    row = row + 1
  end
end
print(string.format("%d %d", inside, total))
