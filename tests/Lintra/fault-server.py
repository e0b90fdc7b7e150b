#!/usr/bin/env python3
# A web server of faults for the web-source tests, on 127.0.0.1 only, that ends by itself:
#   /stall/...  the headers of a body (Content-Length 100000), then silence
#   /cut/...    Content-Length 100000, 10 bytes, then the connection closed
# Anything else is 404.  Usage: fault-server.py PORT LIFETIME_SECONDS
import socket, sys, threading, time

port, lifetime = int(sys.argv[1]), float(sys.argv[2])
end = time.time() + lifetime

def serve(conn):
    try:
        conn.settimeout(5)
        request = b""
        while b"\r\n\r\n" not in request and len(request) < 65536:
            chunk = conn.recv(4096)
            if not chunk:
                return
            request += chunk
        path = request.split(b" ")[1].decode("ascii", "replace")
        head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nContent-Type: application/octet-stream\r\n\r\n"
        if path.startswith("/stall/"):
            conn.sendall(head.encode())
            # Silence, bounded by the server's own lifetime.
            while time.time() < end:
                time.sleep(0.2)
        elif path.startswith("/cut/"):
            conn.sendall(head.encode() + b"0123456789")
        else:
            conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
    except OSError:
        pass
    finally:
        conn.close()

server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", port))
server.listen(16)
server.settimeout(0.5)
while time.time() < end:
    try:
        conn, _ = server.accept()
    except socket.timeout:
        continue
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
