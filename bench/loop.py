i = 0
acc = 0
while i < 10000000:
    # Tamrel's int division truncates toward zero; the operands here are >= 0.
    acc = (acc + i * 3 - i // 7) % 1000003
    i = i + 1
print(acc)
