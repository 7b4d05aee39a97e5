#!/usr/bin/python3
"""Test servers for the network clients, on 127.0.0.1 of the test's private network namespace.

net_servers.py ftp ROOT USER PASSWORD [--tls CERT KEY] [--full-disk] [--die-on-upload] [--log FILE]
net_servers.py http ROOT [--log FILE] [--slow SECONDS]

Each prints "ready PORT" once it listens (on an ephemeral port) and serves until it is killed.
"""
import argparse
import errno
import os
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def ready(port):
    sys.stdout.write("ready %d\n" % port)
    sys.stdout.flush()


def log_line(path, text):
    if path:
        with open(path, "a") as f:
            f.write(text + "\n")


def serve_ftp(args):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.filesystems import AbstractedFS
    from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
    from pyftpdlib.servers import FTPServer

    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    base = TLS_FTPHandler if args.tls else FTPHandler

    class FullFile:
        """A file on a disk with no room left."""

        def __init__(self, name):
            self.name = name
            self.closed = False

        def write(self, data):
            raise OSError(errno.ENOSPC, "No space left on device")

        def close(self):
            self.closed = True

    class FullFS(AbstractedFS):
        def open(self, filename, mode):
            if "w" in mode or "a" in mode:
                return FullFile(filename)
            return super().open(filename, mode)

    class Handler(base):
        def __init__(self, *a, **k):
            super().__init__(*a, **k)
            if args.die_on_upload:
                class DyingDTP(self.dtp_handler):
                    def handle_read(self):
                        os._exit(0)  # the server goes away in the middle of the transfer
                    handle_read_event = handle_read
                self.dtp_handler = DyingDTP

        def pre_process_command(self, line, cmd, arg):
            log_line(args.log, "TLS " + cmd if getattr(self, "_ssl_established", False) else cmd)
            return super().pre_process_command(line, cmd, arg)

    Handler.authorizer = authorizer
    Handler.passive_ports = None
    if args.tls:
        Handler.certfile = args.tls[0]
        Handler.keyfile = args.tls[1]
        Handler.tls_control_required = False
        Handler.tls_data_required = False
    if args.full_disk:
        Handler.abstracted_fs = FullFS
    server = FTPServer(("127.0.0.1", 0), Handler)
    ready(server.socket.getsockname()[1])
    server.serve_forever()


def serve_http(args):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, fmt, *a):
            pass

        def record(self, body_size=0):
            log_line(args.log, "%s %s agent=%s pragma=%s body=%d" % (
                self.command, self.path, self.headers.get("User-Agent"), self.headers.get("Pragma"), body_size))

        def answer(self, code, body):
            self.send_response(code)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def answer_endless(self):
            # Far more than a meter keeps in memory: 16 MiB without a length, ended by the close.
            self.send_response(200)
            self.end_headers()
            chunk = b"y" * 65536
            try:
                for _ in range(256):
                    self.wfile.write(chunk)
            except (BrokenPipeError, ConnectionResetError):
                pass

        def do_GET(self):
            self.record()
            path = self.path.split("?", 1)[0]
            if path.endswith("/endless"):
                return self.answer_endless()
            if args.slow and "slow" in path:
                time.sleep(args.slow)
            name = os.path.basename(path)
            if name.startswith("random") and name.endswith(".jpg"):
                side = int(name[6:].split("x", 1)[0])
                return self.answer(200, b"\xff" * (side * 10))
            full = os.path.join(args.root, path.lstrip("/"))
            if not os.path.isfile(full):
                return self.answer(404, b"not found")
            with open(full, "rb") as f:
                data = f.read().replace(b"@PORT@", str(self.server.server_address[1]).encode())
            self.answer(200, data)

        def read_body(self):
            length = int(self.headers.get("Content-Length", "0"))
            remaining, size = length, 0
            while remaining > 0:
                chunk = self.rfile.read(min(65536, remaining))
                if not chunk:
                    break
                size += len(chunk)
                remaining -= len(chunk)
            return size

        def do_POST(self):
            size = self.read_body()
            self.record(size)
            if self.path.split("?", 1)[0].endswith("/endless"):
                return self.answer_endless()
            self.answer(200, ("size=%d" % size).encode())

        def do_PUT(self):
            length = int(self.headers.get("Content-Length", "0"))
            data = self.rfile.read(length)
            self.record(len(data))
            full = os.path.join(args.root, "uploaded", os.path.basename(self.path.split("?", 1)[0]))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)
            self.answer(201, b"stored")

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    ready(server.server_address[1])
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="kind", required=True)
    ftp = sub.add_parser("ftp")
    ftp.add_argument("root")
    ftp.add_argument("user")
    ftp.add_argument("password")
    ftp.add_argument("--tls", nargs=2)
    ftp.add_argument("--full-disk", action="store_true")
    ftp.add_argument("--die-on-upload", action="store_true")
    ftp.add_argument("--log")
    http = sub.add_parser("http")
    http.add_argument("root")
    http.add_argument("--log")
    http.add_argument("--slow", type=float, default=0)
    args = parser.parse_args()
    # Never outlive the test: a watchdog ends the server after two minutes.
    threading.Timer(120, lambda: os._exit(3)).start()
    serve_ftp(args) if args.kind == "ftp" else serve_http(args)


if __name__ == "__main__":
    main()
