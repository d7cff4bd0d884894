local function isprime(n)
  local d = 2
  while d * d <= n do
    if n % d == 0 then
      return 0
    end
    d = d + 1
  end
  return 1
end

local n, count = 2, 0
while n < 1000000 do
  count = count + isprime(n)
  n = n + 1
end
print(string.format("%d", count))
