#!/usr/bin/env python3
"""Network peers for game tests: HTTP, TCP and UDP servers on 127.0.0.1 ports
picked by the system, written to PORTS_FILE as an INI file ([ports] name=port)
for the game to read. Runs the command after "--", then stops everything and
exits with the command's status; the command is killed after a time limit.

Usage: net_peers.py PORTS_FILE -- command args...
"""
import http.server
import socket
import os
import socketserver
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

MAGIC = 0xDEADC0DE
LIMIT_SECONDS = 200


def frame(payload):
    return struct.pack("<III", MAGIC, 12, len(payload)) + payload


def png(width, height, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgba) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


FILE_BYTES = bytes(range(256)) * 4
BIG = b"0123456789" * (1024 * 1024)  # 10 MiB


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.close_connection = True

    def do_GET(self):
        p = self.path
        try:
            if p == "/hello":
                self.reply(200, b"Hello from the test server",
                           [("Content-Type", "text/plain"), ("X-Test", "first"), ("X-Test", "second")])
            elif p == "/missing":
                self.reply(404, b"no such page")
            elif p == "/redirect":
                self.reply(302, b"", [("Location", "/hello")])
            elif p == "/redirect_ftp":
                self.reply(302, b"", [("Location", "ftp://127.0.0.1/secret")])
            elif p == "/redirect_file":
                self.reply(302, b"", [("Location", "file:///etc/passwd")])
            elif p == "/big":
                self.reply(200, BIG)
            elif p == "/file.bin":
                self.reply(200, FILE_BYTES, [("Content-Type", "application/octet-stream")])
            elif p == "/empty":
                self.reply(200, b"")
            elif p == "/image.png":
                self.reply(200, png(6, 4, (255, 0, 0, 255)), [("Content-Type", "image/png")])
            elif p == "/notimage":
                self.reply(200, b"this is not an image")
            elif p == "/slow":
                self.send_response(200)
                self.send_header("Content-Length", "10")
                self.send_header("Connection", "close")
                self.end_headers()
                for ch in b"slow reply":
                    self.wfile.write(bytes([ch]))
                    self.wfile.flush()
                    time.sleep(0.03)
                self.close_connection = True
            elif p == "/endless_body":
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                block = b"x" * 65536
                while True:
                    self.wfile.write(block)
            elif p == "/endless_header":
                self.wfile.write(b"HTTP/1.1 200 OK\r\n")
                while True:
                    self.wfile.write(b"X-Endless: " + b"y" * 1000 + b"\r\n")
            else:
                self.reply(404, b"unknown")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        answer = b"posted [" + body + b"] as " + self.headers.get("Content-Type", "?").encode()
        if self.headers.get("X-Game"):
            answer += b" with X-Game " + self.headers.get("X-Game").encode()
        self.reply(200, answer)

    def do_PUT(self):
        n = int(self.headers.get("Content-Length", "0"))
        self.reply(201, b"put " + self.rfile.read(n))


class ThreadingHTTP(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def tcp_server(behaviour):
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)

    def serve():
        while True:
            conn, _ = srv.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=guard, args=(behaviour, conn), daemon=True).start()

    threading.Thread(target=serve, daemon=True).start()
    return srv.getsockname()[1]


def guard(behaviour, conn):
    try:
        behaviour(conn)
    except OSError:
        pass
    finally:
        conn.close()


def echo(conn):
    while True:
        data = conn.recv(65536)
        if not data:
            return
        conn.sendall(data)


def echo_split(conn):
    # Every byte in a segment of its own.
    while True:
        data = conn.recv(65536)
        if not data:
            return
        for b in data:
            conn.sendall(bytes([b]))
            time.sleep(0.002)


def huge_header(conn):
    conn.sendall(struct.pack("<III", MAGIC, 12, 0x80000000) + b"x" * 100)
    time.sleep(0.5)
    conn.sendall(frame(b"after the claim"))
    time.sleep(1.0)


def garbage(conn):
    conn.sendall(b"GARBAGE!")
    time.sleep(0.3)
    conn.sendall(struct.pack("<III", MAGIC, 99, 5) + b"hello")
    time.sleep(0.3)
    conn.sendall(frame(b"ok"))
    time.sleep(1.0)


def slow(conn):
    for b in frame(b"slowly"):
        conn.sendall(bytes([b]))
        time.sleep(0.03)
    time.sleep(0.5)


def udp_echo():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))

    def serve():
        while True:
            data, addr = s.recvfrom(65536)
            s.sendto(b"echo:" + data, addr)

    threading.Thread(target=serve, daemon=True).start()
    return s.getsockname()[1]


def https_self_signed(folder):
    """An HTTPS server whose certificate no authority signed: clients that check
    certificates must refuse it."""
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                    "-days", "1", "-keyout", key, "-out", cert], check=True, capture_output=True)
    httpd = ThreadingHTTP(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd.server_address[1]


def free_port(kind):
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        sys.exit(__doc__)
    ports = {}
    httpd = ThreadingHTTP(("127.0.0.1", 0), Handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    ports["http"] = httpd.server_address[1]
    # Bound but never listening: connections are refused.
    refused = socket.socket()
    refused.bind(("127.0.0.1", 0))
    ports["refused"] = refused.getsockname()[1]
    ports["echo"] = tcp_server(echo)
    ports["echo_split"] = tcp_server(echo_split)
    ports["huge"] = tcp_server(huge_header)
    ports["garbage"] = tcp_server(garbage)
    ports["slow"] = tcp_server(slow)
    ports["udp_echo"] = udp_echo()
    certs = tempfile.TemporaryDirectory()
    ports["https_self_signed"] = https_self_signed(certs.name)
    ports["game_tcp"] = free_port(socket.SOCK_STREAM)
    ports["game_udp"] = free_port(socket.SOCK_DGRAM)
    with open(sys.argv[1], "w") as f:
        f.write("[ports]\n" + "".join("%s=%d\n" % kv for kv in ports.items()))
    try:
        rc = subprocess.run(sys.argv[3:], timeout=LIMIT_SECONDS).returncode
    except subprocess.TimeoutExpired:
        print("net_peers: the game did not end within %d s" % LIMIT_SECONDS, file=sys.stderr)
        rc = 124
    sys.exit(rc)


if __name__ == "__main__":
    main()
