#!/usr/bin/env python3
"""Writes one package archive with Python's zipfile.

Reads a JSON object from standard input: {"path": ..., "method": "deflate",
"entries": {name: text}} and writes those entries, in that order.
"""
import json
import sys
import zipfile

METHODS = {
    "stored": zipfile.ZIP_STORED,
    "deflate": zipfile.ZIP_DEFLATED,
    "bzip2": zipfile.ZIP_BZIP2,
    "lzma": zipfile.ZIP_LZMA,
}

request = json.load(sys.stdin)
with zipfile.ZipFile(request["path"], "w", METHODS[request.get("method", "deflate")]) as archive:
    for name, text in request["entries"].items():
        archive.writestr(name, text.encode("utf-8"))
