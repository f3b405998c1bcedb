#!/usr/bin/env python3
"""Loopback HTTPS and HTTP server of the HTTP client's TLS tests.

Listens on 127.0.0.1 at ports the system chooses and writes "name port" lines to DIR/ports when
ready:
  good       certificate for "localhost" from the test root (trusted for the tests)
  good12     the same, at most TLS 1.2
  wronghost  certificate for "other.rp.test" from the test root
  untrusted  certificate for "localhost" from a root nobody trusts, sent with that root
  unknownissuer  the same certificate without its root (the client cannot build the chain)
  stalled    accepts connections and never answers (no handshake)
  plain      plain HTTP
Every listener answers the same paths; POST /record/NAME keeps the request as received in
DIR/NAME.req.
"""
import os
import socket
import ssl
import sys
import threading

folder = sys.argv[1]
ports = {}


def body_bytes(size):
    return bytes((i * 7 + 3) % 251 for i in range(size))


def reply(status, body, headers=""):
    head = "HTTP/1.1 %s\r\n%sContent-Length: %d\r\n\r\n" % (status, headers, len(body))
    return head.encode() + body


def answer(path, raw):
    if path == "/length":
        return reply("200 OK", b"hello", "Content-Type: text/plain\r\n")
    if path == "/chunked":
        return b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\nX-T: 1\r\n\r\n"
    if path == "/big":
        return reply("200 OK", body_bytes(300000))
    if path in ("/close", "/close-notify"):
        return b"HTTP/1.1 200 OK\r\n\r\nuntil the close"
    if path == "/target":
        return reply("200 OK", b"arrived")
    if path == "/to-plain":
        return reply("302 Found", b"", "Location: http://localhost:%d/target\r\n" % ports["plain"])
    if path == "/to-tls":
        return reply("302 Found", b"", "Location: https://localhost:%d/target\r\n" % ports["good"])
    if path == "/to-tls-and-back":
        return reply("302 Found", b"", "Location: https://localhost:%d/to-plain\r\n" % ports["good"])
    if path == "/short":
        return b"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort"
    if path == "/silent":
        return None
    if path.startswith("/record/"):
        name = os.path.basename(path)
        with open(os.path.join(folder, name + ".req.part"), "wb") as f:
            f.write(raw)
        os.replace(os.path.join(folder, name + ".req.part"), os.path.join(folder, name + ".req"))
        return reply("200 OK", b"received")
    return reply("404 Not Found", b"")


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        piece = conn.recv(65536)
        if not piece:
            return None
        data += piece
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(rest) < length:
        piece = conn.recv(65536)
        if not piece:
            break
        rest += piece
    return head + b"\r\n\r\n" + rest[:length]


def serve(conn, context):
    try:
        if context is not None:
            conn = context.wrap_socket(conn, server_side=True)
        raw = read_request(conn)
        if raw is None:
            return
        path = raw.split(b" ", 2)[1].decode("latin-1")
        out = answer(path, raw)
        if out is None:
            while conn.recv(65536):
                pass
            return
        conn.sendall(out)
        if path == "/close-notify" and context is not None:
            # The closing alert, then the end of the connection (without waiting long for the
            # client's alert).
            conn.settimeout(0.5)
            conn = conn.unwrap()
    except (OSError, ValueError, IndexError):
        pass
    finally:
        try:
            conn.close()
        except OSError:
            pass


def hold(conn):
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass
    conn.close()


def listen(name, context):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    ports[name] = server.getsockname()[1]

    def loop():
        while True:
            conn, _ = server.accept()
            target = hold if name == "stalled" else (lambda c: serve(c, context))
            threading.Thread(target=target, args=(conn,), daemon=True).start()

    return loop


def context_for(name, chain=None, newest=None):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if newest:
        context.maximum_version = newest
    context.load_cert_chain(os.path.join(folder, (chain or name) + ".pem"), os.path.join(folder, name + ".key"))
    return context


loops = [
    listen("good", context_for("localhost")),
    listen("good12", context_for("localhost", newest=ssl.TLSVersion.TLSv1_2)),
    listen("wronghost", context_for("wronghost")),
    listen("untrusted", context_for("stranger", "stranger-chain")),
    listen("unknownissuer", context_for("stranger")),
    listen("stalled", None),
    listen("plain", None),
]
with open(os.path.join(folder, "ports.part"), "w") as f:
    for name, port in ports.items():
        f.write("%s %d\n" % (name, port))
os.replace(os.path.join(folder, "ports.part"), os.path.join(folder, "ports"))
for loop in loops[1:]:
    threading.Thread(target=loop, daemon=True).start()
loops[0]()
