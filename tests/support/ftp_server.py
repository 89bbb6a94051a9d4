#!/usr/bin/env python3
"""A read-only FTP server over one directory (pyftpdlib), on a loopback port.

Prints "listening on 127.0.0.1:<port>" once it accepts connections. The account's password
is read from a file so it never appears on a command line. With --tls it speaks explicit
FTPS (AUTH TLS) with the given certificate and key and requires it for log-in and data.
"""
import argparse
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", required=True)
    ap.add_argument("--password-file", required=True)
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--tls", action="store_true")
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()
    if not a.host.startswith("127.") and a.host != "::1":
        sys.exit("loopback only")
    with open(a.password_file, encoding="utf-8") as f:
        password = f.readline().rstrip("\r\n")
    auth = DummyAuthorizer()
    auth.add_user(a.user, password, a.root, perm="elr")  # read-only: list and retrieve
    if a.tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        from OpenSSL import SSL
        handler = TLS_FTPHandler
        # The data channel's TLS 1.3 handshake fails with this server; 1.2 is fine.
        handler.ssl_protocol = SSL.TLSv1_2_METHOD
        handler.certfile = a.cert
        handler.keyfile = a.key
        handler.tls_control_required = True
        handler.tls_data_required = True
    else:
        handler = FTPHandler
    handler.authorizer = auth
    handler.passive_ports = None
    handler.banner = "af FTP area"
    server = FTPServer((a.host, a.port), handler)
    server.max_cons = 64
    print("listening on %s:%d" % server.address[:2], flush=True)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.WARNING)
    main()
