# no output check: Python computes in double precision, Tamrel's rat is single
i = 0
total = 0.0
while i < 2000:
    j = 0
    x = i * 0.5
    while j < 2000:
        total = total + x * 0.25 - j / 1000.0
        j = j + 1
    i = i + 1
print(total)
