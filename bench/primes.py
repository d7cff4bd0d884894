def isprime(n):
    d = 2
    while d * d <= n:
        if n % d == 0:
            return 0
        d = d + 1
    return 1


n = 2
count = 0
while n < 1000000:
    count = count + isprime(n)
    n = n + 1
print(count)
