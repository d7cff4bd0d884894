local longest, best, total = 0, 0, 0
for pass = 1, 3 do
  local start = 1
  while start < 100000 do
    local n = start
    local steps = 0
    while n ~= 1 do
      if n % 2 == 1 then
        n = 3 * n + 1
        steps = steps + 1
      end
      n = n / 2
      steps = steps + 1
    end
    if steps > longest then
      longest = steps
      best = start
    end
    total = total + steps
    start = start + 1
  end
end
print(string.format("%d %d %d", best, longest, total))
