local name = "files.out"
local lines, sum = 0, 0
for round = 0, 3 do
  local h = assert(io.open(name, "w"))
  local i = 0
  while i < 500000 do
    h:write(string.format("%d", i * 7 + round) .. "\n")
    i = i + 1
  end
  h:close()
  h = assert(io.open(name, "r"))
  local line = h:read("L")
  while line do
    sum = (sum + tonumber(line)) % 1000003
    lines = lines + 1
    line = h:read("L")
  end
  h:close()
end
print(string.format("%d %d", lines, sum))
