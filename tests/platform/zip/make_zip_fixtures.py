#!/usr/bin/env python3
"""Writes the ZIP reader's test archives into the folder given as argument.

Python's zipfile is the independent writer; the damaged archives are copies
with single central-directory fields patched.
"""
import lzma
import os
import random
import struct
import sys
import warnings
import zipfile

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}

CONTENT = b"".join(b"S1130000%04X line %d of the image\r\n" % (i * 16, i) for i in range(200))

# 1.6 MiB that packs more than eight to one: the reader's first buffer and
# the LZMA dictionary have to grow while it is read.
_BLOCK = b"".join(b"S113%04X%s\r\n" % (i & 0xFFFF, random.Random(i).randbytes(16).hex().upper().encode())
                  for i in range(4000))
LARGE = _BLOCK * 9


def small_dictionary_lzma():
    # zipfile asks for the default dictionary; one of 64 KiB makes the decoder
    # reuse its dictionary as a ring while a larger entry is read.
    def init(self):
        props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1, "dict_size": 64 * 1024})
        self._comp = lzma.LZMACompressor(lzma.FORMAT_RAW, filters=[
            lzma._decode_filter_properties(lzma.FILTER_LZMA1, props)])
        return struct.pack("<BBH", 9, 4, len(props)) + props
    return init


def write(path, entries, method=zipfile.ZIP_DEFLATED, comment=b""):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # duplicate names are wanted here
        with zipfile.ZipFile(path, "w", method) as archive:
            for name, data in entries:
                archive.writestr(zipfile.ZipInfo(name), data, compress_type=method)
            archive.comment = comment


def central_records(blob):
    end = blob.rindex(b"PK\x05\x06")
    count, size, offset = struct.unpack_from("<HII", blob, end + 10)
    records = []
    pos = offset
    for _ in range(count):
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", blob, pos + 28)
        records.append(pos)
        pos += 46 + name_len + extra_len + comment_len
    return end, records


def patch(source, target, fn):
    blob = bytearray(open(source, "rb").read())
    end, records = central_records(blob)
    fn(blob, end, records)
    open(target, "wb").write(bytes(blob))


def set16(blob, pos, value):
    struct.pack_into("<H", blob, pos, value)


def set32(blob, pos, value):
    struct.pack_into("<I", blob, pos, value)


def local_header(blob, record):
    return struct.unpack_from("<I", blob, record + 42)[0]


def main(out):
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    open(p("content.bin"), "wb").write(CONTENT)
    open(p("large.bin"), "wb").write(LARGE)
    for label, method in METHODS.items():
        write(p("large-" + label + ".zip"), [("large.bin", LARGE)], method)
    default_init = zipfile.LZMACompressor._init
    zipfile.LZMACompressor._init = small_dictionary_lzma()
    write(p("large-lzma-ring.zip"), [("large.bin", LARGE)], zipfile.ZIP_LZMA)
    zipfile.LZMACompressor._init = default_init

    for label, method in METHODS.items():
        write(p(label + ".zip"), [("data.bin", CONTENT), ("empty.bin", b"")], method)

        def truncate(blob, end, records):
            half = struct.unpack_from("<I", blob, records[0] + 20)[0] // 2
            set32(blob, records[0] + 20, half)
            set32(blob, local_header(blob, records[0]) + 18, half)
        patch(p(label + ".zip"), p("truncated-" + label + ".zip"), truncate)

        def wrong_crc(blob, end, records):
            crc = struct.unpack_from("<I", blob, records[0] + 16)[0]
            set32(blob, records[0] + 16, crc ^ 1)
        patch(p(label + ".zip"), p("crc-" + label + ".zip"), wrong_crc)

        def oversize(blob, end, records):
            set32(blob, records[0] + 24, 0xFFFFFFF0)
        patch(p(label + ".zip"), p("oversize-" + label + ".zip"), oversize)

    write(p("names.zip"), [
        ("dir\\sub\\back.txt", b"back"),
        ("/lead.txt", b"lead"),
        ("//a//b///c.txt", b"double"),
        ("Manifest.json", b"{}"),
        ("dup.txt", b"first"),
        ("dup.txt", b"second"),
    ])
    write(p("comment.zip"), [("data.bin", CONTENT)], comment=b"PK\x05\x06 not the end record")

    def encrypt(blob, end, records):
        set16(blob, records[0] + 8, 1)
        set16(blob, local_header(blob, records[0]) + 6, 1)
    patch(p("deflate.zip"), p("encrypted.zip"), encrypt)

    def version(number):
        return lambda blob, end, records: set16(blob, records[0] + 6, number)
    patch(p("stored.zip"), p("version63.zip"), version(63))
    patch(p("stored.zip"), p("version64.zip"), version(64))

    def far_local_header(blob, end, records):
        set32(blob, records[0] + 42, len(blob) - 10)
    patch(p("deflate.zip"), p("far-local-header.zip"), far_local_header)

    three = [("one.txt", b"1"), ("two.txt", b"2"), ("three.txt", b"3")]
    write(p("three.zip"), three)

    def break_second(blob, end, records):
        blob[records[1]] = ord("X")
    patch(p("three.zip"), p("cd-damaged.zip"), break_second)

    def cut_in_second(blob, end, records):
        offset = struct.unpack_from("<I", blob, end + 16)[0]
        set32(blob, end + 12, records[1] - offset + 20)
    patch(p("three.zip"), p("cd-cut.zip"), cut_in_second)

    def overlong_name(blob, end, records):
        set16(blob, records[1] + 28, 0xFFFF)
    patch(p("three.zip"), p("cd-long-name.zip"), overlong_name)

    def count_too_high(blob, end, records):
        set16(blob, end + 8, 9)
        set16(blob, end + 10, 9)
    patch(p("three.zip"), p("cd-count.zip"), count_too_high)

    # Central directories of exactly the bound and one byte more: the record
    # of "one.txt" followed by zeros, left sparse on disk.
    blob = open(p("three.zip"), "rb").read()
    end, records = central_records(blob)
    first_end = records[1]
    for label, size in (("cd-at-bound.zip", 64 << 20), ("cd-above-bound.zip", (64 << 20) + 1)):
        with open(p(label), "wb") as f:
            f.write(blob[:first_end])
            f.seek(records[0] + size)
            f.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, size, records[0], 0))

    open(p("no-end-record.zip"), "wb").write(blob[:-22])
    open(p("not-a-zip.zip"), "wb").write(b"This is no ZIP archive.\n" * 8)
    open(p("empty-file.zip"), "wb").write(b"")


if __name__ == "__main__":
    main(sys.argv[1])
