#!/usr/bin/env python3
"""The animation benchmark's second reading (bench/apng-exact.py) on small animations
written here: outputs that show what the source shows pass, each way of showing something
else is named. Needs apngdis and Debian's python3 with python3-pil; exits 77 (skipped)
without them.

    check_apng_exact.py SOURCE_DIR"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

PYTHON = "/usr/bin/python3"


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def apng(frames, plays=0, hidden=None, level=9):
    """A 4x2 RGBA animation: frames are (rows of RGBA tuples, delay in 1/100 s), each
    replacing the whole canvas; hidden is a default image left out of the animation."""
    def data(rows):
        raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
        return zlib.compress(raw, level)

    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 2, 8, 6, 0, 0, 0))
    out += chunk(b"acTL", struct.pack(">II", len(frames), plays))
    if hidden:
        out += chunk(b"IDAT", data(hidden))
    sequence = 0
    for i, (rows, delay) in enumerate(frames):
        out += chunk(b"fcTL", struct.pack(">IIIIIHHBB", sequence, 4, 2, 0, 0, delay, 100, 0, 0))
        sequence += 1
        if i == 0 and not hidden:
            out += chunk(b"IDAT", data(rows))
        else:
            out += chunk(b"fdAT", struct.pack(">I", sequence) + data(rows))
            sequence += 1
    return out + chunk(b"IEND", b"")


def image(*colours):
    """Two rows of four pixels: the first pixel's colour, then the others'."""
    first, rest = colours[0], colours[1] if len(colours) > 1 else (9, 9, 9, 255)
    return [[first, rest, rest, rest], [rest] * 4]


RED, BLUE, GREEN = (200, 0, 0, 255), (0, 0, 200, 255), (0, 150, 0, 255)
CLEAR, CLEAR_WHITE = (0, 0, 0, 0), (255, 255, 255, 0)
SOURCE = apng([(image(RED), 10), (image(BLUE), 10), (image(BLUE), 10), (image(GREEN, CLEAR), 20)],
              hidden=image(GREEN))

# (name, output, None when exact or the words its verdict must hold)
CASES = [
    ("same frames, compressed otherwise", apng(
        [(image(RED), 10), (image(BLUE), 10), (image(BLUE), 10), (image(GREEN, CLEAR), 20)],
        hidden=image(GREEN), level=1), None),
    ("equal frames merged, delays added", apng(
        [(image(RED), 10), (image(BLUE), 20), (image(GREEN, CLEAR), 20)], hidden=image(GREEN)), None),
    ("a frame split in two", apng(
        [(image(RED), 5), (image(RED), 5), (image(BLUE), 20), (image(GREEN, CLEAR), 20)],
        hidden=image(GREEN)), None),
    ("equal frames merged, delay lost", apng(
        [(image(RED), 10), (image(BLUE), 10), (image(GREEN, CLEAR), 20)], hidden=image(GREEN)),
     "shown frame 2: shown for 0.2 s against 0.1 s"),
    ("one pixel changed", apng(
        [(image(RED), 10), (image((0, 0, 201, 255)), 10), (image(BLUE), 10), (image(GREEN, CLEAR), 20)],
        hidden=image(GREEN)), "shown frame 2: pixel (0, 0)"),
    ("colour under full transparency changed", apng(
        [(image(RED), 10), (image(BLUE), 20), (image(GREEN, CLEAR_WHITE), 20)], hidden=image(GREEN)),
     "colours under full transparency only"),
    ("last frame dropped", apng([(image(RED), 10), (image(BLUE), 20)], hidden=image(GREEN)),
     "3 shown frames against 2"),
    ("plays once", apng(
        [(image(RED), 10), (image(BLUE), 20), (image(GREEN, CLEAR), 20)], plays=1, hidden=image(GREEN)),
     "plays 0 times against 1"),
    ("default image changed", apng(
        [(image(RED), 10), (image(BLUE), 20), (image(GREEN, CLEAR), 20)], hidden=image(RED)),
     "default image: pixel (0, 0)"),
    ("default image made part of the animation", apng(
        [(image(GREEN), 10), (image(RED), 10), (image(BLUE), 20), (image(GREEN, CLEAR), 20)]),
     "shown frame 1"),
    ("not a PNG", b"not a PNG at all", "apngdis cannot read it"),
]


def main():
    root = sys.argv[1]
    if not shutil.which("apngdis") or subprocess.run([PYTHON, "-c", "import PIL"],
                                                     capture_output=True).returncode != 0:
        print("skipped: needs apngdis and python3-pil (Debian's python3)")
        return 77
    failures = []
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, "source.png")
        with open(source, "wb") as file:
            file.write(SOURCE)
        with open(os.path.join(work, "pairs"), "w") as pairs:
            for i, (name, output, _) in enumerate(CASES):
                path = os.path.join(work, f"output{i}.png")
                with open(path, "wb") as file:
                    file.write(output)
                pairs.write(f"{i}\t{source}\t{path}\n")
        scratch = os.path.join(work, "scratch")
        os.mkdir(scratch)
        said = subprocess.run([PYTHON, os.path.join(root, "bench", "apng-exact.py"), os.path.join(work, "pairs"),
                               os.path.join(work, "results"), scratch], capture_output=True, text=True)
        verdicts = {}
        for line in open(os.path.join(work, "results")):
            label, _, verdict = line.rstrip("\n").split("\t")
            verdicts[int(label)] = verdict
        for i, (name, _, expected) in enumerate(CASES):
            verdict = verdicts.get(i, "no verdict")
            if expected is None and verdict != "exact" or expected is not None and (
                    not verdict.startswith("NOT EXACT") or expected not in verdict):
                failures.append(f"{name}: {verdict} (expected {expected or 'exact'})")
        if said.returncode != 1:
            failures.append(f"exit status {said.returncode} with outputs not exact, expected 1: {said.stderr}")
        if os.listdir(scratch):
            failures.append("frames left in the scratch folder")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
