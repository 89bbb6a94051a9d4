#!/usr/bin/python3
"""A real SMTP server for tests and the demo: aiosmtpd on a free loopback port, every
message stored as it arrived in a maildir, one JSON line per message (envelope sender,
recipients, the login that authenticated, the client's port) appended to <maildir>/envelopes.jsonl.

  smtp_sink.py --maildir DIR [--port N] [--user U --password-file F]
               [--tls starttls|implicit --cert C --key K]

Prints "listening on 127.0.0.1:<port>" once it accepts connections; SIGTERM ends it."""
import argparse
import asyncio
import json
import mailbox
import os
import signal
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Sink:
    def __init__(self, maildir):
        self.box = mailbox.Maildir(maildir, create=True)
        self.log = os.path.join(maildir, "envelopes.jsonl")

    async def handle_DATA(self, server, session, envelope):
        key = self.box.add(envelope.original_content)
        login = getattr(session, "af_login", None)
        with open(self.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"key": key, "from": envelope.mail_from,
                                "to": list(envelope.rcpt_tos), "login": login,
                                "peer_port": session.peer[1]}) + "\n")
        return "250 Message accepted for delivery"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--maildir", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--user")
    ap.add_argument("--password-file")
    ap.add_argument("--tls", choices=["starttls", "implicit"])
    ap.add_argument("--cert")
    ap.add_argument("--key")
    a = ap.parse_args()

    password = None
    if a.user:
        with open(a.password_file, encoding="utf-8") as f:
            password = f.read().rstrip("\n")

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and a.user is not None
              and auth_data.login.decode() == a.user and auth_data.password.decode() == password)
        if ok:
            session.af_login = auth_data.login.decode()
        return AuthResult(success=ok, handled=False)

    ctx = None
    if a.tls:
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(a.cert, a.key)

    handler = Sink(a.maildir)
    kwargs = dict(authenticator=authenticator if a.user else None, auth_required=bool(a.user),
                  auth_require_tls=a.tls == "starttls", hostname="sink.test")
    if a.tls == "starttls":
        kwargs.update(tls_context=ctx, require_starttls=True)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    server = loop.run_until_complete(loop.create_server(
        lambda: SMTP(handler, loop=loop, **kwargs), host="127.0.0.1", port=a.port,
        ssl=ctx if a.tls == "implicit" else None))
    port = server.sockets[0].getsockname()[1]
    loop.add_signal_handler(signal.SIGTERM, loop.stop)
    loop.add_signal_handler(signal.SIGINT, loop.stop)
    print(f"listening on 127.0.0.1:{port}", flush=True)
    loop.run_forever()
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
