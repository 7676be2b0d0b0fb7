#!/usr/bin/env python3
"""Writes COUNT packages into FOLDER, named PREFIX-nnnnn.fpk: a small manifest and a 4 KiB firmware entry each.

  make_packages.py FOLDER COUNT [PREFIX]
"""
import os
import random
import sys
import zipfile

folder, count = sys.argv[1], int(sys.argv[2])
prefix = sys.argv[3] if len(sys.argv) > 3 else "package"
os.makedirs(folder, exist_ok=True)
rng = random.Random(7)
# S-record-like lines; each package takes another slice, so no two files are alike.
lines = "".join("S113%04X%s\n" % (4 * i, rng.randbytes(16).hex().upper()) for i in range(4096))
for i in range(count):
    manifest = ('{"type": 1, "family": "VESK Gateway", "version": {"major": %d, "minor": %d, "rev": %d}, '
                '"files": [{"type": "application", "name": "fw.srec", "info": {"target": "main"}}]}'
                % (i // 10000, i // 100 % 100, i % 100))
    start = (i * 37) % (len(lines) - 4096)
    with zipfile.ZipFile(os.path.join(folder, "%s-%05d.fpk" % (prefix, i)), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Manifest.json", manifest)
        archive.writestr("fw.srec", lines[start:start + 4096])
