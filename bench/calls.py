def mix(a, b, c):
    return (a * 31 + b * 7 + c) % 65521


i = 0
h = 1
while i < 3000000:
    h = mix(h, i, 11)
    i = i + 1
print(h)
