#!/usr/bin/env python3
"""Writes one package archive with Python's zipfile.

Reads a JSON object from standard input: {"path": ..., "method": "deflate",
"entries": {name: text}, "padded": {name: size}, "stated": {name: size},
"aliases": {name: entry}} and writes those entries, in that order. An entry
named in "padded" is filled up with spaces to that many bytes; one named in
"stated" gets that uncompressed size in its central-directory record,
whatever its content. Each alias is one more central-directory record, under
its own name, for the data of the entry it names: entries laid over the same
bytes. The benchmark and fuzz-seed writers and scripts/make-package use the
functions too.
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


def central_records(blob):
    """(offset, name) of each central-directory record of an archive's bytes."""
    end = blob.rindex(b"PK\x05\x06")
    count, _, pos = struct.unpack_from("<HII", blob, end + 10)
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, pos + 28)
        yield pos, bytes(blob[pos + 46:pos + 46 + name_len]).decode("utf-8")
        pos += 46 + name_len + extra_len + comment_len


def with_aliases(blob, aliases):
    """The archive's bytes with one more central-directory record per alias."""
    end = blob.rindex(b"PK\x05\x06")
    count, size, _ = struct.unpack_from("<HII", blob, end + 10)
    records = {name: bytes(blob[pos:pos + 46]) for pos, name in central_records(blob)}
    added = bytearray()
    for alias, entry in aliases.items():
        record = bytearray(records[entry])
        name = alias.encode("utf-8")
        struct.pack_into("<HHH", record, 28, len(name), 0, 0)
        added += record + name
    tail = bytearray(blob[end:])
    struct.pack_into("<HHI", tail, 8, count + len(aliases), count + len(aliases), size + len(added))
    return bytes(blob[:end]) + bytes(added) + bytes(tail)


def state_sizes(blob, stated):
    """The archive's bytes with the uncompressed sizes its records state changed."""
    blob = bytearray(blob)
    for pos, name in list(central_records(blob)):
        if name in stated:
            struct.pack_into("<I", blob, pos + 24, stated[name])
    return bytes(blob)


def write_package(path, entries, method="deflate", padded=None, stated=None, aliases=None):
    """Writes the entries (name to text or bytes), in that order, into a package at path."""
    padded = padded or {}
    with zipfile.ZipFile(path, "w", METHODS[method]) as archive:
        for name, content in entries.items():
            data = content.encode("utf-8") if isinstance(content, str) else content
            archive.writestr(name, data.ljust(padded.get(name, 0), b" "))
    blob = open(path, "rb").read()
    if stated:
        blob = state_sizes(blob, stated)
    if aliases:
        blob = with_aliases(blob, aliases)
    open(path, "wb").write(blob)


def main():
    request = json.load(sys.stdin)
    write_package(request["path"], request["entries"], request.get("method", "deflate"),
                  request.get("padded"), request.get("stated"), request.get("aliases"))


if __name__ == "__main__":
    main()
