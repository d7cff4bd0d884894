local i, hits, sum = 0, 0, 0
local word = ""
while i < 3000000 do
  local key = "k" .. string.format("%d", i % 100)
  if key == "k42" then
    hits = hits + 1
  end
  local letter = string.char(97 + i % 26)
  word = word .. letter
  if letter == "z" then
    if word ~= "abcdefghijklmnopqrstuvwxyz" then
      hits = hits - 1000
    end
    word = ""
  end
  sum = (sum + tonumber(string.format("%d", i % 1000) .. "1")) % 1000003
  i = i + 1
end
print(string.format("%d %d", hits, sum))
