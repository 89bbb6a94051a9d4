#!/usr/bin/python3
"""Reads every message of a maildir with Python's email package and prints them as JSON:
headers as a mail client decodes them, the text body, attachments (name, type, size,
sha256), the transfer encodings, and which of the --forbid texts occur anywhere in the raw
message. Messages come in the order the sink logged them (envelopes.jsonl)."""
import argparse
import email
import email.policy
import email.utils
import hashlib
import json
import mailbox
import os
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("maildir")
    ap.add_argument("--forbid", action="append", default=[])
    a = ap.parse_args()
    box = mailbox.Maildir(a.maildir, create=False)
    envelopes = []
    log = os.path.join(a.maildir, "envelopes.jsonl")
    if os.path.exists(log):
        with open(log, encoding="utf-8") as f:
            envelopes = [json.loads(line) for line in f if line.strip()]
    out = []
    for env in envelopes:
        raw = box.get_bytes(env["key"])
        msg = email.message_from_bytes(raw, policy=email.policy.default)
        body_part = msg.get_body(preferencelist=("plain",))
        atts = []
        for part in msg.iter_attachments():
            data = part.get_content()
            if isinstance(data, str):
                data = data.encode()
            atts.append({"filename": part.get_filename(), "type": part.get_content_type(),
                         "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
        date = msg["Date"]
        out.append({
            "envelope_from": env["from"], "envelope_to": env["to"], "login": env["login"],
            "from": str(msg["From"]), "from_addr": email.utils.parseaddr(str(msg["From"]))[1],
            "to": [str(x) for x in msg["To"].addresses] if msg["To"] else [],
            "to_addr": [x.addr_spec for x in msg["To"].addresses] if msg["To"] else [],
            "to_name": [x.display_name for x in msg["To"].addresses] if msg["To"] else [],
            "subject": str(msg["Subject"]),
            "date_ok": date is not None and date.datetime is not None,
            "date_raw": str(date),
            "message_id": str(msg["Message-ID"] or ""),
            "mime_version": str(msg["MIME-Version"] or ""),
            "content_type": body_part.get_content_type() if body_part else "",
            "charset": body_part.get_content_charset() if body_part else "",
            "cte": str(body_part["Content-Transfer-Encoding"] or "") if body_part else "",
            "body": body_part.get_content() if body_part else None,
            "attachments": atts,
            "defects": [type(d).__name__ for d in msg.defects],
            "forbidden_found": [f for f in a.forbid
                                if f.encode() in raw or (body_part and f in body_part.get_content())],
            "raw_8bit": any(b > 127 for b in raw),
        })
    json.dump(out, sys.stdout, ensure_ascii=False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
