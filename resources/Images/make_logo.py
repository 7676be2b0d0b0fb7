#!/usr/bin/env python3
"""Draws Logo.png: a rounded frame with three rising bars, 147 x 56 with transparency."""
import struct
import sys
import zlib

WIDTH, HEIGHT = 147, 56
BLUE = (0x00, 0xAF, 0xEF)
WHITE = (0xF9, 0xF9, 0xF9)


def inside_rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def pixel(x, y):
    px, py = x + 0.5, y + 0.5
    outer = inside_rounded(px, py, 1, 1, WIDTH - 1, HEIGHT - 1, 12)
    inner = inside_rounded(px, py, 5, 5, WIDTH - 5, HEIGHT - 5, 8)
    if outer and not inner:
        return BLUE + (255,)
    for i, height in enumerate((14, 24, 34)):
        left = 28 + i * 34
        if left <= px <= left + 22 and HEIGHT - 11 - height <= py <= HEIGHT - 11:
            return (BLUE if i == 2 else WHITE) + (255,)
    return (0, 0, 0, 0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main(path):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(WIDTH)) for y in range(HEIGHT))
    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(rows, 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Logo.png")
