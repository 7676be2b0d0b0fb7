#!/usr/bin/env python3
"""Writes COUNT copies of one kind of hostile package into FOLDER, named KIND-nnnnn.fpk:
a few kilobytes on disk whose Manifest.json expands to LIMIT bytes at most.

  make_hostile_packages.py FOLDER KIND COUNT LIMIT FILE_BOUND VALUE_BOUND

Kinds: objects and zeros (as many "files" elements "{}" or "0" as fit),
files-at-bound (FILE_BOUND elements), info-keys (one file whose "info" has as
many keys as fit), values-at-bound (VALUE_BOUND values in all), long-texts
(every kept text as long as fits), deep-nesting ("info" nested as deep as the
JSON parser allows), ignored-key (a key nobody reads holding as many values
as fit).
"""
import os
import sys
import zipfile

HEAD = '{"type": 1, "family": "VESK Gateway", "version": {"major": 1, "minor": 0, "rev": 0}, '
# Qt's JSON parser refuses documents nested deeper than this.
PARSER_DEPTH = 1024
# "type", "family", "version" with its three members, "files" with its element
# and the element's three members, "target" and the one extra member of "info".
VALUES_BESIDES_EXTRA = 3 + 3 + 1 + 1 + 3 + 2


def fill(prefix, item, suffix, limit, count=None):
    if count is None:
        count = (limit - len(prefix) - len(suffix) + 1) // (len(item) + 1)
    return prefix + ",".join([item] * count) + suffix


def application(info):
    return '{"type": "application", "name": "fw.srec", "info": %s}' % info


def with_info(extra):
    return HEAD + '"files": [' + application('{"target": "main", %s}' % extra) + "]}"


def manifest(kind, limit, file_bound, value_bound):
    if kind == "objects":
        return fill(HEAD + '"files": [', "{}", "]}", limit)
    if kind == "zeros":
        return fill(HEAD + '"files": [', "0", "]}", limit)
    if kind == "files-at-bound":
        return fill(HEAD + '"files": [', "{}", "]}", limit, file_bound)
    if kind == "info-keys":
        room = limit - len(with_info(""))
        keys = ", ".join('"k%d": 0' % i for i in range(room // 8))
        while len(keys) > room:
            keys = keys[:keys.rindex(",")]
        return with_info(keys)
    if kind == "values-at-bound":
        return with_info('"list": [%s]' % ",".join(["0"] * (value_bound - VALUES_BESIDES_EXTRA)))
    if kind == "long-texts":
        text = "x" * ((limit - len(with_info('"notes": ""'))) // 3)
        return (HEAD + '"files": [' + application('{"target": "%s", "notes": "%s"}' % (text, text)).replace(
            "fw.srec", text) + "]}")
    if kind == "deep-nesting":
        depth = PARSER_DEPTH - 4
        return with_info('"n": %s%s' % ("[" * depth, "]" * depth))
    if kind == "ignored-key":
        return fill(HEAD + '"files": [' + application('{"target": "main"}') + '], "notes": [', "0", "]}", limit)
    raise SystemExit("unknown kind " + kind)


folder, kind, count, limit, file_bound, value_bound = (sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]),
                                                        int(sys.argv[5]), int(sys.argv[6]))
os.makedirs(folder, exist_ok=True)
text = manifest(kind, limit, file_bound, value_bound).encode()
assert len(text) <= limit, (kind, len(text))
for i in range(count):
    with zipfile.ZipFile(os.path.join(folder, "%s-%05d.fpk" % (kind, i)), "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("Manifest.json", text)
        archive.writestr("fw.srec", "S9030000FC\n")
