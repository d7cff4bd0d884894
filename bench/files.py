name = "files.out"
lines = 0
total = 0
for rnd in range(4):
    with open(name, "w") as h:
        i = 0
        while i < 500000:
            h.write(str(i * 7 + rnd) + "\n")
            i = i + 1
    with open(name, "r") as h:
        line = h.readline()
        while line != "":
            total = (total + int(line)) % 1000003
            lines = lines + 1
            line = h.readline()
print(lines, total)
