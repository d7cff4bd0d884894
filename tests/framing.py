"""The framing of the editor protocols' messages over a pipe, as the language
server and the debug adapter speak it: a Content-Length header, a blank line,
then that many bytes of JSON. The sessions of tests/lsp and tests/dap use it."""
import json


def send(stream, body: bytes):
    """Writes body, as it is, in one framed message."""
    stream.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
    stream.flush()


def receive(stream):
    """The next message, parsed; None once the stream has ended."""
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        name, _, value = line.partition(b":")
        if name.lower() == b"content-length":
            length = int(value)
    return json.loads(stream.read(length))
