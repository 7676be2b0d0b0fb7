#!/usr/bin/env python3
"""Writes COUNT packages into FOLDER: a small manifest and a 64 KiB firmware entry each."""
import os
import random
import sys
import zipfile

folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder, exist_ok=True)
rng = random.Random(7)
for i in range(count):
    manifest = ('{"type": 1, "family": "VESK Gateway", "version": {"major": 1, "minor": %d, "rev": %d}, '
                '"files": [{"type": "application", "name": "fw.srec", "info": {"target": "main"}}]}' % (i // 100, i % 100))
    lines = []
    size = 0
    while size < 64 * 1024:
        line = "S113%04X%s\n" % (size & 0xFFFF, "".join("%02X" % rng.randrange(256) for _ in range(16)))
        lines.append(line)
        size += len(line)
    firmware = "".join(lines)[: 64 * 1024]
    with zipfile.ZipFile(os.path.join(folder, "package-%04d.fpk" % i), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Manifest.json", manifest)
        archive.writestr("fw.srec", firmware)
