#!/usr/bin/env python3
"""Writes benchmark PNGs: COUNT files of WIDTHxHEIGHT pixels into FOLDER, named
PREFIX000.png and up, stored with light compression as many real files are. KIND is
"gradient" (the default: a gradient with noise, so the optimiser has work to do) or "noise"
(pure noise, which nothing makes smaller). The same arguments give the same files.

    make-pngs.py FOLDER PREFIX COUNT WIDTH HEIGHT [KIND]
"""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


KINDS = {
    "gradient": lambda x, y, rng: (x * 3 + y * 5 + rng.randrange(8)) & 255,
    "noise": lambda x, y, rng: rng.randrange(256),
}


def png(path, width, height, pixel, rng):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        rows += bytes(pixel(x, y, rng) for x in range(width * 3))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1))
                + chunk(b"IEND", b""))


def main(argv):
    folder, prefix, count, width, height = argv[1], argv[2], int(argv[3]), int(argv[4]), int(argv[5])
    pixel = KINDS[argv[6] if len(argv) > 6 else "gradient"]
    rng = random.Random(7)
    for i in range(count):
        png(f"{folder}/{prefix}{i:03}.png", width, height, pixel, rng)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
