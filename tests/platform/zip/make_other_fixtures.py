#!/usr/bin/env python3
"""Writes archives of other ZIP writers into the folder given as argument.

Info-ZIP's zip streamed through a pipe (it then cannot seek back and writes
data descriptors), 7-Zip's ZIP writer with each of its methods, and an
archive behind a prefix whose offsets were not adjusted. Arguments: the
folder, the zip program, the 7z program. The content is the one
make_zip_fixtures.py writes to content.bin.
"""
import os
import subprocess
import sys

from make_zip_fixtures import CONTENT

SEVEN_ZIP_METHODS = {
    "deflate": ["-mm=Deflate"],
    "bzip2": ["-mm=BZip2"],
    "lzma": ["-mm=LZMA"],
    "lzma-no-end-marker": ["-mm=LZMA:eos=off"],
    "deflate64": ["-mm=Deflate64"],
}


def main(out, zip_program, seven_zip):
    os.makedirs(out, exist_ok=True)
    p = lambda name: os.path.join(out, name)
    work = p("other-writers")
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "data.bin"), "wb") as f:
        f.write(CONTENT)

    # Read from a pipe and written into one: the entry is named "-".
    piped = subprocess.run([zip_program, "-q", "-", "-"], input=CONTENT, stdout=subprocess.PIPE, check=True)
    open(p("infozip-piped.zip"), "wb").write(piped.stdout)

    for label, options in SEVEN_ZIP_METHODS.items():
        target = p("7z-" + label + ".zip")
        if os.path.exists(target):
            os.remove(target)
        subprocess.run([seven_zip, "a", "-tzip", "-bd", "-y"] + options + [target, "data.bin"],
                       cwd=work, stdout=subprocess.DEVNULL, check=True)

    plain = p("infozip.zip")
    if os.path.exists(plain):
        os.remove(plain)
    subprocess.run([zip_program, "-q", plain, "data.bin"], cwd=work, check=True)
    prefix = b"#!/bin/sh\necho a stub that is no part of the archive\nexit 0\n"
    open(p("prefixed.zip"), "wb").write(prefix + open(plain, "rb").read())


if __name__ == "__main__":
    main(*sys.argv[1:4])
