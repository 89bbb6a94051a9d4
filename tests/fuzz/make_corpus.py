#!/usr/bin/env python3
"""Writes the harnesses' inputs: corpus/<harness>/ holds a few well-formed encodings as
our writer produces them (where fuzzing starts), regress/<harness>/ the inputs of faults
found before, which must keep being refused cleanly (every test run replays them). Run it
again after changing it; the files are kept in the repository so CI needs no Python step."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def head(major, n):
    if n < 24:
        return bytes([major << 5 | n])
    for extra, fmt in ((24, ">B"), (25, ">H"), (26, ">I"), (27, ">Q")):
        if n < 1 << (8 * struct.calcsize(fmt)):
            return bytes([major << 5 | extra]) + struct.pack(fmt, n)
    raise ValueError(n)


def enc(v):
    if v is None:
        return b"\xf6"
    if v is True:
        return b"\xf5"
    if v is False:
        return b"\xf4"
    if isinstance(v, int):
        return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, float):
        return b"\xfb" + struct.pack(">d", v)
    if isinstance(v, str):
        b = v.encode()
        return head(3, len(b)) + b
    if isinstance(v, bytes):  # already encoded
        return v
    if isinstance(v, list):
        return head(4, len(v)) + b"".join(enc(e) for e in v)
    if isinstance(v, dict):
        return head(5, len(v)) + b"".join(enc(k) + enc(x) for k, x in v.items())
    raise TypeError(v)


def field(name, type_, size=0, required=False):
    return {"name": name, "type": type_, "size": size, "required": required}


FIELDS = [field("CDFILDEST", "text", 4, True), field("IDMARCADO", "fixed", 1),
          field("NRITENS", "integer"), field("QTORIG", "float"),
          field("DTPROGITMAF", "datetime"), field("IDATIVO", "boolean"), field("DSOBS", "memo")]
ROWS = [["0001", "S", 3, 12.5, "2026-03-14T12:00:01", True, "linha 1\nlinha 2 çãé"],
        ["0002", None, -7, 0.125, "1899-12-30T00:00:00", False, None]]

PACKET = {"fields": FIELDS, "rows": ROWS}
DELTA = {"fields": FIELDS, "rows": ROWS, "states": [2, 1],
         "original": [ROWS[0][:3] + [1.0] + ROWS[0][4:], None]}


def var(kind, value=None):
    return {"k": kind, "v": value} if kind != "null" else {"k": "null"}


def pvar(p):
    return {"k": "packet", "v": p}


ARGS = var("array", [var("text", "_0001_0003_"), var("ref", ""), var("datetime", "2026-03-14T00:00:00"),
                     var("double", 1.5), var("integer", -42), var("boolean", True), var("null"),
                     pvar(DELTA), var("array", [var("array", [pvar(PACKET)])])])


def reply(ok, payload, message="", byref=None):
    return {"ok": ok, "message": message, "payload": payload, "byref": byref or {}}


def nested_arrays(levels):
    out = enc(var("integer", 1))
    prefix = enc("k") + enc("array") + enc("v")
    for _ in range(levels):
        out = b"\xa2" + prefix + b"\x81" + out
    return out


def text_head_bytes(raw):
    return head(3, len(raw)) + raw


BAD_UTF8 = text_head_bytes(b"\xc3\x28ab")

CORPUS = {
    "packet": {
        "seed-plain": enc(PACKET),
        "seed-delta": enc(DELTA),
        "seed-empty": enc({"fields": [], "rows": []}),
        # A break byte inside a definite list of 2^31-1 rows.
        "regress-break-in-rows": bytes.fromhex("a164726f7773819a7fffffff6161ff"),
        "regress-break-in-fields": enc({"fields": b"\x9a\x7f\xff\xff\xff" + enc({"name": "A"}) + b"\xff"}),
        "regress-break-in-states": enc({"fields": FIELDS[:1], "rows": [["x"]],
                                        "states": b"\x9a\x7f\xff\xff\xff\x00\xff"}),
        "regress-minus-2-64": enc({"fields": [field("N", "integer")], "rows": [[b"\x3b" + b"\xff" * 8]]}),
        "regress-int64-min": enc({"fields": [field("N", "integer")], "rows": [[b"\x3b\x7f" + b"\xff" * 7]]}),
        "regress-bad-utf8-text": enc({"fields": [field("A", "text", 4)], "rows": [[BAD_UTF8]]}),
        "regress-bad-utf8-memo": enc({"fields": [field("A", "memo")], "rows": [[BAD_UTF8]]}),
        "regress-bad-utf8-name": enc({"fields": [{"name": BAD_UTF8, "type": "text"}], "rows": []}),
        "regress-trailing": enc(PACKET) + b"\x00",
    },
    "variant": {
        "seed-args": enc(ARGS),
        "seed-text": enc(var("text", "çã")),
        "regress-break-in-array": enc({"k": "array", "v": b"\x9a\x7f\xff\xff\xff" + enc(var("null")) + b"\xff"}),
        "regress-deep-arrays": nested_arrays(5000),
        "regress-minus-2-64": enc({"k": "integer", "v": b"\x3b" + b"\xff" * 8}),
        "regress-int64-min": enc({"k": "integer", "v": b"\x3b\x7f" + b"\xff" * 7}),
        "regress-bad-utf8": enc({"k": "text", "v": BAD_UTF8}),
        "regress-bad-utf8-kind": enc({"k": BAD_UTF8, "v": 1}),
    },
    "reply": {
        "seed-ok": enc(reply(True, ARGS, "pronto", {"0": "0001", "4": "SUP"})),
        "seed-refusal": enc(reply(False, None, "AF não encontrada.")),
        # A break byte inside a definite by-reference map of 2^31-1 entries.
        "regress-break-in-byref": bytes.fromhex("a2626f6bf5656279726566ba7fffffff61306161ff"),
        "regress-deep-payload": enc({"ok": True, "payload": nested_arrays(5000)}),
        "regress-bad-utf8-message": enc({"ok": False, "message": BAD_UTF8}),
        "regress-trailing": enc(reply(True, var("text", "x"))) + b"\xff",
    },
    "filter": {
        "seed-simple": b"[CDFILDEST] = '0001' and not (IDMARCADO = 'S' or QTORIG >= 12.5)",
        "seed-null": b"DSOBS is not null or DTPROGITMAF < '07/05/2024' and IDATIVO = 'S'",
        "seed-quote": b"DSOBS = 'it''s' or NRITENS <> 3",
        "regress-deep-parens": b"(" * 5000 + b"NRITENS = 3" + b")" * 5000,
        "regress-deep-not": b"not " * 5000 + b"NRITENS = 3",
        "regress-long-or": b" or ".join([b"NRITENS = 3"] * 100000),
    },
}

for harness, files in CORPUS.items():
    for name, data in files.items():
        kind, _, base = name.partition("-")
        d = os.path.join(HERE, "corpus" if kind == "seed" else "regress", harness)
        os.makedirs(d, exist_ok=True)
        with open(os.path.join(d, base), "wb") as f:
            f.write(data)
