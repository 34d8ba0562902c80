#!/usr/bin/env python3
"""Writes benchmark PNGs: COUNT files of WIDTHxHEIGHT pixels into FOLDER, named
PREFIX000.png and up. Each is a gradient with noise stored with light compression, as many
real files are, so the optimiser has work to do. The same arguments give the same files.

    make-pngs.py FOLDER PREFIX COUNT WIDTH HEIGHT
"""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(path, width, height, rng):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows += bytes((x * 3 + y * 5 + rng.randrange(8)) & 255 for x in range(width * 3))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1))
                + chunk(b"IEND", b""))


def main(argv):
    folder, prefix, count, width, height = argv[1], argv[2], int(argv[3]), int(argv[4]), int(argv[5])
    rng = random.Random(7)
    for i in range(count):
        png(f"{folder}/{prefix}{i:03}.png", width, height, rng)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
