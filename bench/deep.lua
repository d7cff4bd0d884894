-- Both Lua engines stop this with a stack overflow long before a million.
local function depth(n)
  local below = n - 1
  if n == 0 then
    return 0
  end
  return depth(below) + 1
end

local total = 0
for round = 1, 12 do
  total = total + depth(1000000)
end
print(string.format("%d", total))
