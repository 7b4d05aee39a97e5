#!/usr/bin/python3
"""Test servers for the network clients, on 127.0.0.1 of the test's private network namespace.

net_servers.py ftp ROOT USER PASSWORD [--tls CERT KEY] [--data-tls CERT KEY] [--full-disk]
                 [--die-on-upload] [--log FILE]
net_servers.py vsftpd ROOT WORK CERT KEY
net_servers.py http ROOT [--log FILE] [--slow SECONDS]

ftp is pyftpdlib (--data-tls: the data connections show another certificate than the control's);
vsftpd is Debian's vsftpd in the foreground, anonymous uploads under ROOT, TLS forced on the login
and on every data connection (which must resume the control connection's session, as it asks by
default), its configuration and its log (vsftpd.log, every command and answer) in WORK.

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
            if args.tls:
                class EarlyHandshakeDTP(self.dtp_handler):
                    """pyftpdlib 1.5.7 closes a data connection that is readable before its transfer
                    command came, which drops a client that begins the TLS handshake as soon as it
                    has connected (libcurl does); the handshake under way keeps it."""

                    def readable(self):
                        return self._ssl_accepting or super().readable()
                self.dtp_handler = EarlyHandshakeDTP
            if args.data_tls:
                from OpenSSL import SSL

                data_context = SSL.Context(SSL.TLS_METHOD)
                data_context.use_certificate_chain_file(args.data_tls[0])
                data_context.use_privatekey_file(args.data_tls[1])

                class OtherCertificateDTP(self.dtp_handler):
                    def secure_connection(self, ssl_context):
                        super().secure_connection(data_context)
                self.dtp_handler = OtherCertificateDTP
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


def serve_vsftpd(args):
    import ctypes
    import socket
    import subprocess

    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    empty = os.path.join(args.work, "vsftpd-empty")
    os.makedirs(empty, exist_ok=True)
    config = os.path.join(args.work, "vsftpd.conf")
    settings = {
        "listen": "YES", "listen_address": "127.0.0.1", "listen_port": port, "background": "NO",
        # No account of the machine: the sessions run as the test does, the uploads are anonymous.
        "run_as_launching_user": "YES", "anonymous_enable": "YES", "local_enable": "NO",
        "anon_root": args.root, "write_enable": "YES", "anon_upload_enable": "YES",
        "anon_mkdir_write_enable": "YES", "anon_other_write_enable": "YES", "anon_umask": "022",
        "ssl_enable": "YES", "allow_anon_ssl": "YES", "force_anon_logins_ssl": "YES",
        "force_anon_data_ssl": "YES", "require_ssl_reuse": "YES", "ssl_ciphers": "HIGH",
        "rsa_cert_file": args.cert, "rsa_private_key_file": args.key,
        "pasv_enable": "YES", "pasv_address": "127.0.0.1", "seccomp_sandbox": "NO",
        "secure_chroot_dir": empty, "log_ftp_protocol": "YES",
        "vsftpd_log_file": os.path.join(args.work, "vsftpd.log"), "xferlog_enable": "YES",
    }
    with open(config, "w") as f:
        f.writelines("%s=%s\n" % item for item in settings.items())
    # The server goes with this process, however it ends.
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    server = subprocess.Popen(["/usr/sbin/vsftpd", config], preexec_fn=lambda: libc.prctl(1, 9))
    for _ in range(400):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            break
        except OSError:
            if server.poll() is not None:
                sys.exit(2)
            time.sleep(0.05)
    ready(port)
    server.wait()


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
    ftp.add_argument("--data-tls", nargs=2)
    ftp.add_argument("--full-disk", action="store_true")
    ftp.add_argument("--die-on-upload", action="store_true")
    ftp.add_argument("--log")
    vsftpd = sub.add_parser("vsftpd")
    vsftpd.add_argument("root")
    vsftpd.add_argument("work")
    vsftpd.add_argument("cert")
    vsftpd.add_argument("key")
    http = sub.add_parser("http")
    http.add_argument("root")
    http.add_argument("--log")
    http.add_argument("--slow", type=float, default=0)
    args = parser.parse_args()
    # Never outlive the test: a watchdog ends the server after two minutes.
    threading.Timer(120, lambda: os._exit(3)).start()
    {"ftp": serve_ftp, "vsftpd": serve_vsftpd, "http": serve_http}[args.kind](args)


if __name__ == "__main__":
    main()
