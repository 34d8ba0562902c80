#!/usr/bin/env python3
"""Writes benchmark PNGs: COUNT files of WIDTHxHEIGHT pixels into FOLDER, named
PREFIX000.png and up, stored with light compression and no filters as many real files
are. KIND is one of:

    gradient     RGB, a gradient with noise, so the optimiser has work to do (the default)
    noise        RGB, pure noise, which nothing makes smaller
    screenshot   RGB, flat windows, bars and rows of text-like strokes
    palette-art  RGBA, pixel art in two dozen colours, fully opaque
    wide         16-bit RGB, smooth gradients that need all 16 bits
    grey-alpha   grey with alpha, soft shapes on a transparent ground

The same arguments give the same files.

    make-pngs.py FOLDER PREFIX COUNT WIDTH HEIGHT [KIND]
"""
import random
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def screenshot(x, y, rng, seed):
    # A desktop of windows: title bars, flat panes and short strokes in lines like text.
    window = (x // 160 + y // 120 + seed) % 4
    if y % 120 < 18:
        return (40 + window * 30, 60, 90 + window * 20)
    if (y % 120) % 14 < 9 and (x * 7 + y // 14 * 13 + seed) % 11 < 6 and x % 160 > 8:
        return (20, 20, 20)
    return (236 - window * 8, 236 - window * 4, 236)


ART = [((i * 67) % 256, (i * 151) % 256, (i * 211) % 256) for i in range(24)]


def palette_art(x, y, rng, seed):
    r, g, b = ART[((x // 6) * 5 + (y // 6) * 3 + seed + ((x // 6) * (y // 6)) % 7) % len(ART)]
    return (r, g, b, 255)


def wide(x, y, rng, seed):
    return tuple(v for c in range(3) for v in struct.pack(">H", (x * 211 + y * 97 * (c + 1) + seed * 13 + rng.randrange(4)) & 0xFFFF))


def grey_alpha(x, y, rng, seed):
    dx, dy = x % 64 - 32, y % 64 - 32
    d = dx * dx + dy * dy
    alpha = max(0, min(255, 1200 - d))
    return ((x + y + seed) & 255, alpha)


# kind: (colour type, bit depth, bytes per pixel, pixel function or byte function)
KINDS = {
    "gradient": (2, 8, None, lambda x, y, rng: (x * 3 + y * 5 + rng.randrange(8)) & 255),
    "noise": (2, 8, None, lambda x, y, rng: rng.randrange(256)),
    "screenshot": (2, 8, screenshot, None),
    "palette-art": (6, 8, palette_art, None),
    "wide": (2, 16, wide, None),
    "grey-alpha": (4, 8, grey_alpha, None),
}


def png(path, width, height, kind, rng, seed):
    colour_type, depth, pixel, byte = KINDS[kind]
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        if byte:
            rows += bytes(byte(x, y, rng) for x in range(width * 3))
        else:
            for x in range(width):
                rows += bytes(pixel(x, y, rng, seed))
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 1))
                + chunk(b"IEND", b""))


def main(argv):
    folder, prefix, count, width, height = argv[1], argv[2], int(argv[3]), int(argv[4]), int(argv[5])
    kind = argv[6] if len(argv) > 6 else "gradient"
    rng = random.Random(7)
    for i in range(count):
        png(f"{folder}/{prefix}{i:03}.png", width, height, kind, rng, i)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
