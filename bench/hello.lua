io.write("Hello, world!\n")
