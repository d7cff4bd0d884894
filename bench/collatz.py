longest = 0
best = 0
total = 0
for _ in range(3):
    start = 1
    while start < 100000:
        n = start
        steps = 0
        while n != 1:
            if n % 2 == 1:
                n = 3 * n + 1
                steps = steps + 1
            n = n // 2
            steps = steps + 1
        if steps > longest:
            longest = steps
            best = start
        total = total + steps
        start = start + 1
print(best, longest, total)
