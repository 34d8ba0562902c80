#!/usr/bin/python3
"""Whether animated PNGs show exactly what their sources show, by a second reading: apngdis
writes every composed frame of a file (RGBA) and its delay, and PIL reads those frames.

    apng-exact.py PAIRS RESULTS SCRATCH

PAIRS holds one line a comparison, "LABEL<TAB>SOURCE<TAB>OUTPUT". An output is exact when
its default image (what a viewer without animation shows), its number of plays and its
timeline have the source's pixels and delays, the timeline taken after merging equal
consecutive frames and adding their delays (an output may merge them, or split one).
RESULTS gets one line a comparison, "LABEL<TAB>SOURCE<TAB>exact" or "...<TAB>NOT EXACT: why".
apngdis writes its frames beside its input, so every file is read from a copy in its own
folder under SCRATCH. Runs two comparisons at a time; exits 1 if any output is not exact.

Run with Debian's python3 and python3-pil."""

import collections
import fractions
import hashlib
import multiprocessing
import os
import re
import shutil
import struct
import subprocess
import sys

from PIL import Image

Frame = collections.namedtuple("Frame", "digest delay path")


def plays(path):
    """acTL's number of plays, or None for a file that is not animated."""
    with open(path, "rb") as file:
        data = file.read()
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"acTL":
            return struct.unpack(">I", data[at + 12:at + 16])[0]
        if kind in (b"IDAT", b"IEND"):
            return None
        at += 12 + length
    return None


def digest_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).digest()


def pixels(path):
    with Image.open(path) as image:
        return image.mode, image.size, image.tobytes()


def read_delay(path):
    # "delay=NUM/DEN"; a denominator of 0 means hundredths of a second.
    match = re.fullmatch(r"delay=(\d+)/(\d+)", open(path).read().strip())
    if not match:
        raise ValueError(f"unexpected delay file {path}")
    num, den = int(match[1]), int(match[2])
    return fractions.Fraction(num, den or 100)


def frames(path, folder):
    """(default image, timeline) as apngdis writes them: apngframe0 is a default image that is
    not part of the animation, the others the animation's frames in order."""
    os.makedirs(folder)
    copy = os.path.join(folder, "in.png")
    shutil.copyfile(path, copy)
    said = subprocess.run(["apngdis", "in.png"], cwd=folder, capture_output=True, text=True)
    numbered = {}
    for name in os.listdir(folder):
        match = re.fullmatch(r"apngframe(\d+)\.png", name)
        if match:
            numbered[int(match[1])] = os.path.join(folder, name)
    if said.returncode != 0 or not numbered:
        last = (said.stdout + said.stderr).strip().splitlines()[-1:] or ["no frames"]
        raise RuntimeError(f"apngdis cannot read it: {last[0]}")
    timeline = []
    for number in sorted(n for n in numbered if n > 0):
        mode, size, data = pixels(numbered[number])
        digest = hashlib.sha256(f"{mode} {size}".encode() + data).digest()
        delay = read_delay(numbered[number][:-4] + ".txt")
        timeline.append(Frame(digest, delay, numbered[number]))
    if 0 in numbered:
        mode, size, data = pixels(numbered[0])
        default = Frame(hashlib.sha256(f"{mode} {size}".encode() + data).digest(), None, numbered[0])
    else:
        default = timeline[0]
    return default, timeline


def merged(timeline):
    shown = []
    for frame in timeline:
        if shown and shown[-1].digest == frame.digest:
            shown[-1] = shown[-1]._replace(delay=shown[-1].delay + frame.delay)
        else:
            shown.append(frame)
    return shown


def first_difference(a, b):
    (mode_a, size_a, data_a), (mode_b, size_b, data_b) = pixels(a), pixels(b)
    if (mode_a, size_a) != (mode_b, size_b):
        return f"{mode_a} {size_a[0]}x{size_a[1]} against {mode_b} {size_b[0]}x{size_b[1]}"
    channels = len(mode_a)
    first, hidden_only = None, mode_a == "RGBA"
    for at in range(0, len(data_a), channels):
        x, y = data_a[at:at + channels], data_b[at:at + channels]
        if x != y:
            first = first or (at // channels, tuple(x), tuple(y))
            hidden_only = hidden_only and x[3] == 0 and y[3] == 0
            if not hidden_only:
                break
    if first is None:
        return "same pixels, different bytes"
    where, x, y = first
    text = f"pixel ({where % size_a[0]}, {where // size_a[0]}) is {x} against {y}"
    return text + (" (colours under full transparency only)" if hidden_only else "")


def seconds(delay):
    return f"{float(delay):g} s"


def why_not_exact(source, output):
    """None when output shows what source shows, otherwise why not."""
    source_default, source_timeline = source
    output_default, output_timeline = output
    if source_default.digest != output_default.digest:
        return "default image: " + first_difference(source_default.path, output_default.path)
    a, b = merged(source_timeline), merged(output_timeline)
    for i, (x, y) in enumerate(zip(a, b)):
        if x.digest != y.digest:
            return f"shown frame {i + 1}: " + first_difference(x.path, y.path)
        if x.delay != y.delay:
            return f"shown frame {i + 1}: shown for {seconds(x.delay)} against {seconds(y.delay)}"
    if len(a) != len(b):
        return f"{len(a)} shown frames against {len(b)}"
    return None


def compare(job):
    """Every output of one source. The source is read once, and only if an output differs
    from it: outputs with the same bytes have the same verdict, and one with the source's
    bytes is exact (the engine copies many files, and levels often agree)."""
    index, source, outputs, scratch = job
    folder = os.path.join(scratch, str(index))
    source_frames = None
    verdicts = {digest_of(source): None}
    results = []
    for n, (label, output) in enumerate(outputs):
        try:
            digest = digest_of(output)
            if digest not in verdicts:
                if source_frames is None:
                    try:
                        source_frames = frames(source, os.path.join(folder, "source"))
                    except (RuntimeError, ValueError, OSError) as error:
                        raise RuntimeError(f"the source: {error}") from error
                why = why_not_exact(source_frames, frames(output, os.path.join(folder, f"output{n}")))
                source_plays, output_plays = plays(source), plays(output)
                if why is None and source_plays != output_plays and output_plays is not None:
                    why = f"plays {source_plays} times against {output_plays}"
                verdicts[digest] = why
            why = verdicts[digest]
        except (RuntimeError, ValueError, OSError) as error:
            why = str(error)
        results.append((label, source, "exact" if why is None else f"NOT EXACT: {why}"))
        shutil.rmtree(os.path.join(folder, f"output{n}"), ignore_errors=True)
    shutil.rmtree(folder, ignore_errors=True)
    return results


def main():
    pairs, results, scratch = sys.argv[1:]
    outputs = collections.defaultdict(list)
    for line in open(pairs):
        label, source, output = line.rstrip("\n").split("\t")
        outputs[source].append((label, output))
    jobs = [(i, source, outputs[source], scratch) for i, source in enumerate(sorted(outputs))]
    failed = 0
    with multiprocessing.Pool(2) as pool, open(results, "w") as out:
        for result in pool.imap(compare, jobs):
            for label, source, verdict in result:
                out.write(f"{label}\t{source}\t{verdict}\n")
                failed += verdict != "exact"
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
