#!/usr/bin/env python3
"""Writes one package archive with Python's zipfile.

Reads a JSON object from standard input: {"path": ..., "method": "deflate",
"entries": {name: text}, "padded": {name: size}, "stated": {name: size}} and
writes those entries, in that order. An entry named in "padded" is filled up
with spaces to that many bytes; one named in "stated" gets that uncompressed
size in its central-directory record, whatever its content.
"""
import json
import struct
import sys
import zipfile

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}


def state_sizes(path, stated):
    blob = bytearray(open(path, "rb").read())
    end = blob.rindex(b"PK\x05\x06")
    count, _, pos = struct.unpack_from("<HII", blob, end + 10)
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, pos + 28)
        name = blob[pos + 46:pos + 46 + name_len].decode("utf-8")
        if name in stated:
            struct.pack_into("<I", blob, pos + 24, stated[name])
        pos += 46 + name_len + extra_len + comment_len
    open(path, "wb").write(bytes(blob))


request = json.load(sys.stdin)
padded = request.get("padded", {})
with zipfile.ZipFile(request["path"], "w", METHODS[request.get("method", "deflate")]) as archive:
    for name, text in request["entries"].items():
        data = text.encode("utf-8")
        archive.writestr(name, data.ljust(padded.get(name, 0), b" "))
if request.get("stated"):
    state_sizes(request["path"], request["stated"])
