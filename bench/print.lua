local i = 0
while i < 4000000 do
  io.write(i * 37 - 5000000, "\n")
  i = i + 1
end
