#!/usr/bin/env python3
"""Writes seed inputs for both fuzz targets: make_seed_corpus.py ZIP_FIXTURE_DIR OUT_DIR.

The ZIP seeds are the test archives, each behind the name of its first entry.
"""
import os
import sys
import zipfile

MANIFESTS = [
    b'{"type": 1, "family": "VESK Gateway", "version": {"major": 1, "minor": 2, "rev": 3},'
    b' "files": [{"type": "application", "name": "main.s19", "info": {"target": "main"}}]}',
    b'\xef\xbb\xbf{"type": "7", "files": [5, null, {"info": []}]}',
    b'[{"type": -1}]',
]


def main(fixtures, out):
    zip_dir = os.path.join(out, "zip")
    manifest_dir = os.path.join(out, "manifest")
    os.makedirs(zip_dir, exist_ok=True)
    os.makedirs(manifest_dir, exist_ok=True)
    for name in sorted(os.listdir(fixtures)):
        # The sparse archives that test the directory bound are no seeds.
        if not name.endswith(".zip") or os.path.getsize(os.path.join(fixtures, name)) > 1 << 20:
            continue
        blob = open(os.path.join(fixtures, name), "rb").read()
        try:
            entry = zipfile.ZipFile(os.path.join(fixtures, name)).namelist()[0].encode()
        except (zipfile.BadZipFile, IndexError, NotImplementedError):
            entry = b"data.bin"
        open(os.path.join(zip_dir, name), "wb").write(bytes([len(entry)]) + entry + blob)
    for index, manifest in enumerate(MANIFESTS):
        open(os.path.join(manifest_dir, "seed%d.json" % index), "wb").write(manifest)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
