i = 0
hits = 0
total = 0
word = ""
while i < 3000000:
    key = "k" + str(i % 100)
    if key == "k42":
        hits = hits + 1
    letter = chr(97 + i % 26)
    word = word + letter
    if letter == "z":
        if word != "abcdefghijklmnopqrstuvwxyz":
            hits = hits - 1000
        word = ""
    total = (total + int(str(i % 1000) + "1")) % 1000003
    i = i + 1
print(hits, total)
