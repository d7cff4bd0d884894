local function reversed(n)
  local text = ""
  while n > 0 do
    local digit = string.char(48 + n % 10)
    text = text .. digit
    n = (n - n % 10) / 10
  end
  return text
end

local n, count, last = 1, 0, ""
while n < 1000000 do
  local forward = string.format("%d", n)
  if forward == reversed(n) then
    count = count + 1
    last = forward
  end
  n = n + 1
end
print(count .. " " .. last)
