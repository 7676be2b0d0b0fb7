#!/usr/bin/env python3
"""Writes the packages of the update-files benchmark into FOLDER, one sub-folder each.

  make_update_packages.py FOLDER FILE_BOUND OTHERS_BOUND

main-only          "main" on one 60 MiB image: the read of "main" itself
one-entry          FILE_BOUND targets, "main" among them, all on that one image
one-entry-1000     1000 targets on it: more than a manifest may hold
laid-over          "main" and 31 targets on 31 further names over the image's bytes
large-directory    "main" and 200 targets on small entries, a 62 MiB central directory
broken-entry       FILE_BOUND targets on one 60 MiB image whose CRC-32 is wrong
main-and-aux       "main" of 1 KiB and "aux" of 63 MiB: past what the other targets may take
main-and-aux-bzip2 "main" of 1 KiB and "aux" at the other targets' bound, in bzip2: the most besides "main"
"""
import os
import struct
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [os.path.join(HERE, "..", "..", "tests", "packages"), os.path.join(HERE, "..", "zip_read")]
from write_package import central_records, with_aliases  # noqa: E402
from zip_read_helper import image  # noqa: E402

MiB = 1024 * 1024
HEAD = '{"type": 1, "family": "VESK Gateway", "version": {"major": 1, "minor": 0, "rev": 0}, "files": [%s]}'


def manifest(targets):
    files = ",".join('{"type": "application", "name": "%s", "info": {"target": "%s"}}' % (entry, target)
                     for target, entry in targets)
    return HEAD % files


def write(folder, name, targets, entries, comment_size=0, method=zipfile.ZIP_DEFLATED):
    os.makedirs(os.path.join(folder, name))
    path = os.path.join(folder, name, "package.fpk")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Manifest.json", manifest(targets))
        for entry, data in entries:
            info = zipfile.ZipInfo(entry)
            info.compress_type = method
            info.comment = b"c" * comment_size
            archive.writestr(info, data)
    return path


def break_crc(path, entry):
    blob = bytearray(open(path, "rb").read())
    for pos, name in list(central_records(blob)):
        if name == entry:
            local = struct.unpack_from("<I", blob, pos + 42)[0]
            crc = struct.unpack_from("<I", blob, pos + 16)[0] ^ 1
            struct.pack_into("<I", blob, pos + 16, crc)
            struct.pack_into("<I", blob, local + 14, crc)
    open(path, "wb").write(bytes(blob))


def main(folder, file_bound, others_bound):
    big = image(60 * MiB, 1)
    write(folder, "main-only", [("main", "main.srec")], [("main.srec", big)])
    many = [("main", "main.srec")] + [("t%04d" % i, "main.srec") for i in range(1, file_bound)]
    write(folder, "one-entry", many, [("main.srec", big)])
    write(folder, "one-entry-1000", [("main", "main.srec")] + [("t%04d" % i, "main.srec") for i in range(1, 1000)],
          [("main.srec", big)])
    aliases = ["over%02d.srec" % i for i in range(1, 32)]
    path = write(folder, "laid-over", [("main", "main.srec")] + [("a%02d" % i, alias) for i, alias in
                                                                  enumerate(aliases, 1)], [("main.srec", big)])
    blob = open(path, "rb").read()
    open(path, "wb").write(with_aliases(blob, {alias: "main.srec" for alias in aliases}))
    # 1000 records with comments of 64 KiB or so make a 62 MiB central directory.
    small = [("main.srec", image(1024, 2))] + [("e%04d.srec" % i, image(1024, 3 + i)) for i in range(999)]
    targets = [("main", "main.srec")] + [("t%03d" % i, "e%04d.srec" % i) for i in range(200)]
    write(folder, "large-directory", targets, small, comment_size=62 * MiB // 1000 - 60)
    path = write(folder, "broken-entry", many, [("main.srec", big)])
    break_crc(path, "main.srec")
    write(folder, "main-and-aux", [("main", "main.srec"), ("aux", "aux.srec")],
          [("main.srec", image(1024, 2)), ("aux.srec", image(63 * MiB, 4))])
    write(folder, "main-and-aux-bzip2", [("main", "main.srec"), ("aux", "aux.srec")],
          [("main.srec", image(1024, 2)), ("aux.srec", image(others_bound, 5))], method=zipfile.ZIP_BZIP2)


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
