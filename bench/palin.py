def reversed_digits(n):
    text = ""
    while n > 0:
        digit = chr(48 + n % 10)
        text = text + digit
        n = n // 10
    return text


n = 1
count = 0
last = ""
while n < 1000000:
    forward = str(n)
    if forward == reversed_digits(n):
        count = count + 1
        last = forward
    n = n + 1
print(str(count) + " " + last)
