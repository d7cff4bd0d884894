local function mix(a, b, c)
  local p = a * 31
  local q = b * 7
  local r = p + q + c
  local s = r % 65521
  return s
end

local i, h = 0, 1
while i < 10000000 do
  h = mix(h, i % 1000, 11)
  i = i + 1
end
print(string.format("%d", h))
