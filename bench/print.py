import sys

out = sys.stdout
i = 0
while i < 4000000:
    out.write(str(i * 37 - 5000000) + "\n")
    i = i + 1
