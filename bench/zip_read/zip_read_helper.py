#!/usr/bin/env python3
"""Helper of the ZIP read benchmark.

  zip_read_helper.py write FOLDER      writes deflate.zip and lzma.zip, each with one 16 MiB entry "image.s19"
  zip_read_helper.py read ARCHIVE N    prints the best of N reads of "image.s19" through zipfile, in seconds
"""
import random
import sys
import time
import zipfile

ENTRY = "image.s19"
SIZE = 16 * 1024 * 1024


def image(size=SIZE, seed=1):
    # S-record-like lines of random data: text that compresses about as firmware does.
    rng = random.Random(seed)
    lines = []
    length = 0
    address = 0
    while length < size:
        line = b"S325%08X%s00\r\n" % (address, rng.randbytes(32).hex().upper().encode())
        lines.append(line)
        length += len(line)
        address += 32
    return b"".join(lines)[:size]


def write(folder):
    data = image()
    for name, method in (("deflate.zip", zipfile.ZIP_DEFLATED), ("lzma.zip", zipfile.ZIP_LZMA)):
        with zipfile.ZipFile(folder + "/" + name, "w", method) as archive:
            archive.writestr(ENTRY, data)


def read(path, rounds):
    best = None
    with zipfile.ZipFile(path) as archive:
        for _ in range(rounds):
            start = time.perf_counter()
            data = archive.read(ENTRY)
            elapsed = time.perf_counter() - start
            assert len(data) == SIZE
            best = elapsed if best is None else min(best, elapsed)
    print(best)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        read(sys.argv[2], int(sys.argv[3]))
