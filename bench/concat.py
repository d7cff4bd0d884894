i = 0
text = ""
total = 0
while i < 1000000:
    text = text + "ab"
    if i % 1000 == 999:
        total = total + 1
        text = str(i)
    i = i + 1
print(str(total) + " " + text)
