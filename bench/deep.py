import sys

sys.setrecursionlimit(1000100)


def depth(n):
    below = n - 1
    if n == 0:
        return 0
    return depth(below) + 1


total = 0
for _ in range(12):
    total = total + depth(1000000)
print(total)
