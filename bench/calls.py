def mix(a, b, c):
    p = a * 31
    q = b * 7
    r = p + q + c
    s = r % 65521
    return s


i = 0
h = 1
while i < 10000000:
    h = mix(h, i % 1000, 11)
    i = i + 1
print(h)
