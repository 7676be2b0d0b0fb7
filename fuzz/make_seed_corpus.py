#!/usr/bin/env python3
"""Writes seed inputs for the fuzz targets: make_seed_corpus.py ZIP_FIXTURE_DIR OUT_DIR.

The seeds of target orv_fuzz_NAME go to OUT_DIR/NAME. The ZIP seeds are the
test archives, each behind the name of its first entry; the store seeds are
small packages written with each compression method, and packages whose
manifests or targets expand.
"""
import io
import os
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "packages"))
from write_package import with_aliases  # noqa: E402

# Larger fixtures (sparse files that test bounds) would only slow the fuzzer.
MAX_SEED_SIZE = 1 << 20

# The manifest's bounds: file elements and values.
FILE_BOUND = 256
VALUE_BOUND = 4096
HEAD = b'{"type": 1, "family": "VESK Gateway", "files": ['


def repeated(item, count):
    return b",".join([item] * count)


def targets(names):
    return b",".join(b'{"type": "application", "name": "%s", "info": {"target": "%s"}}' % (entry, target)
                     for target, entry in names)


MANIFESTS = [
    b'{"type": 1, "family": "VESK Gateway", "version": {"major": 1, "minor": 2, "rev": 3},'
    b' "files": [{"type": "application", "name": "main.s19", "info": {"target": "main"}}]}',
    b'\xef\xbb\xbf{"type": "7", "files": [5, null, {"info": []}]}',
    b'[{"type": -1}]',
    # Expanding ones, at and just past the bounds.
    HEAD + repeated(b"{}", FILE_BOUND) + b"]}",
    HEAD + repeated(b"0", FILE_BOUND + 1) + b"]}",
    HEAD + targets([(b"main", b"main.s19")])[:-2] + b', "list": [' + repeated(b"0", VALUE_BOUND) + b"]}}]}",
    HEAD + targets([(b"main", b"main.s19")])[:-2] + b', "n": ' + b"[" * 1000 + b"]" * 1000 + b"}}]}",
]

# Every target on one entry, and targets on names laid over one entry's bytes.
MANY_TARGETS = HEAD + targets([(b"main", b"main.s19")] + [(b"t%03d" % i, b"main.s19") for i in range(1, FILE_BOUND)]) + b"]}"
LAID_OVER = HEAD + targets([(b"main", b"main.s19")] + [(b"a%02d" % i, b"over%02d.s19" % i) for i in range(1, 32)]) + b"]}"

TWO_TARGETS = (
    b'{"type": 1, "family": "VESK Gateway", "version": {"major": 2, "minor": 0, "rev": 1}, "files": ['
    b'{"type": "application", "name": "main.s19", "info": {"target": "main"}},'
    b'{"type": "application", "name": "aux/radio.s19", "info": {"target": "radio"}},'
    b'{"type": "notes", "name": "notes.txt"}]}'
)

FIRMWARE = b"S00600004844521B\r\n" + b"".join(
    b"S113%04X%s00\r\n" % (16 * i, bytes((i * 7 + j) & 0xFF for j in range(16)).hex().upper().encode())
    for i in range(64)) + b"S9030000FC\r\n"

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}


def package(method, manifest, entries):
    blob = io.BytesIO()
    with zipfile.ZipFile(blob, "w", method) as archive:
        archive.writestr("Manifest.json", manifest)
        for name, data in entries:
            archive.writestr(name, data)
    return blob.getvalue()


def write_zip_seeds(fixtures, out):
    for name in sorted(os.listdir(fixtures)):
        path = os.path.join(fixtures, name)
        if not name.endswith(".zip") or os.path.getsize(path) > MAX_SEED_SIZE:
            continue
        blob = open(path, "rb").read()
        try:
            entry = zipfile.ZipFile(path).namelist()[0].encode()
        except (zipfile.BadZipFile, IndexError, NotImplementedError):
            entry = b"data.bin"
        open(os.path.join(out, name), "wb").write(bytes([len(entry)]) + entry + blob)


def write_store_seeds(out):
    for label, method in METHODS.items():
        blob = package(method, MANIFESTS[0], [("main.s19", FIRMWARE)])
        open(os.path.join(out, label + ".fpk"), "wb").write(blob)
    blob = package(zipfile.ZIP_DEFLATED, TWO_TARGETS,
                   [("main.s19", FIRMWARE), ("aux/radio.s19", FIRMWARE[:200]), ("notes.txt", b"none")])
    open(os.path.join(out, "two-targets.fpk"), "wb").write(blob)
    blob = package(zipfile.ZIP_DEFLATED, MANIFESTS[1], [])
    open(os.path.join(out, "odd-manifest.fpk"), "wb").write(blob)
    for index, manifest in enumerate(MANIFESTS[3:]):
        blob = package(zipfile.ZIP_DEFLATED, manifest, [("main.s19", FIRMWARE)])
        open(os.path.join(out, "expanding-manifest%d.fpk" % index), "wb").write(blob)
    # A megabyte image that packs into a few kilobytes, named by every target.
    image = FIRMWARE * (1024 * 1024 // len(FIRMWARE))
    blob = package(zipfile.ZIP_DEFLATED, MANY_TARGETS, [("main.s19", image)])
    open(os.path.join(out, "many-targets.fpk"), "wb").write(blob)
    blob = package(zipfile.ZIP_DEFLATED, LAID_OVER, [("main.s19", image)])
    blob = with_aliases(blob, {"over%02d.s19" % i: "main.s19" for i in range(1, 32)})
    open(os.path.join(out, "laid-over.fpk"), "wb").write(blob)


def main(fixtures, out):
    folders = {name: os.path.join(out, name) for name in ("zip", "manifest", "store")}
    for folder in folders.values():
        os.makedirs(folder, exist_ok=True)
    write_zip_seeds(fixtures, folders["zip"])
    for index, manifest in enumerate(MANIFESTS):
        open(os.path.join(folders["manifest"], "seed%d.json" % index), "wb").write(manifest)
    write_store_seeds(folders["store"])


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
