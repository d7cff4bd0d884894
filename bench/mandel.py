inside = 0
total = 0
for _ in range(20):
    row = 0
    while row < 192:
        ci = row * 0.015625 - 1.5
        col = 0
        while col < 192:
            cr = col * 0.015625 - 2.0
            zr = zi = zr2 = zi2 = 0.0
            k = 0
            while k < 50 and zr2 + zi2 <= 4.0:
                zi = 2.0 * zr * zi + ci
                zr = zr2 - zi2 + cr
                zr2 = zr * zr
                zi2 = zi * zi
                k = k + 1
            if k == 50:
                inside = inside + 1
            total = total + k
            col = col + 1
        row = row + 1
print(inside, total)
