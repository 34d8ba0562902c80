#!/usr/bin/env python3
"""Regenerates Tamberlow's binary resources: the pointer files, the program icon and
the sample pictures. Standard library only (struct + zlib), and deterministic: the same
interpreter and zlib give byte-identical files on every run.

    python3 resources/tools/make-resources.py [--check]

Writes into the resources folder beside this script. With --check nothing is written;
the script reports which files differ from what it would produce.
"""

import math
import os
import struct
import sys
import zlib

RESOURCES = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


# --------------------------------------------------------------------------------------
# Drawing: a float RGBA canvas filled through signed distance functions. A shape is a
# function (x, y) -> distance to its edge in pixels, negative inside; a pixel is covered
# by clamp(0.5 - distance), which gives one pixel of anti-aliasing on every edge.
# --------------------------------------------------------------------------------------


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def hex_rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def mix(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def ramp(stops, t):
    """Colour at t along [(position, colour), ...] sorted by position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0))
    return stops[-1][1]


class Canvas:
    def __init__(self, width, height, background=None):
        self.width = width
        self.height = height
        # Premultiplied RGBA, one list per channel.
        n = width * height
        if background is None:
            self.r, self.g, self.b, self.a = [0.0] * n, [0.0] * n, [0.0] * n, [0.0] * n
        else:
            self.r = [background[0]] * n
            self.g = [background[1]] * n
            self.b = [background[2]] * n
            self.a = [1.0] * n

    def fill(self, shape, colour, box=None, alpha=1.0, steps=0):
        """Paints shape with colour, a fixed (r, g, b) or a function (x, y) -> (r, g, b).
        box limits the pixels examined: (x0, y0, x1, y1). steps > 0 rounds the coverage
        to that many levels, which keeps the number of distinct colours small."""
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0)) - 1), max(0, int(math.floor(y0)) - 1)
        x1, y1 = min(self.width, int(math.ceil(x1)) + 1), min(self.height, int(math.ceil(y1)) + 1)
        flat = not callable(colour)
        for y in range(y0, y1):
            cy = y + 0.5
            row = y * self.width
            for x in range(x0, x1):
                cx = x + 0.5
                cover = clamp(0.5 - shape(cx, cy))
                if cover <= 0.0:
                    continue
                if steps:
                    cover = round(cover * steps) / steps
                    if cover <= 0.0:
                        continue
                sa = cover * alpha
                cr, cg, cb = colour if flat else colour(cx, cy)
                i = row + x
                keep = 1.0 - sa
                self.r[i] = cr * sa + self.r[i] * keep
                self.g[i] = cg * sa + self.g[i] * keep
                self.b[i] = cb * sa + self.b[i] * keep
                self.a[i] = sa + self.a[i] * keep

    def put(self, x, y, colour, alpha=1.0):
        i = y * self.width + x
        self.r[i], self.g[i], self.b[i] = (c * alpha for c in colour)
        self.a[i] = alpha

    def pixel(self, x, y):
        """Straight (not premultiplied) 8-bit RGBA."""
        i = y * self.width + x
        a = self.a[i]
        if a <= 0.0:
            return 0, 0, 0, 0
        return (int(round(clamp(self.r[i] / a) * 255)), int(round(clamp(self.g[i] / a) * 255)),
                int(round(clamp(self.b[i] / a) * 255)), int(round(a * 255)))

    def rows(self, mode):
        """Rows of bytes: mode 'RGBA', 'RGB', 'L' (top to bottom)."""
        out = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                r, g, b, a = self.pixel(x, y)
                if mode == "RGBA":
                    row += bytes((r, g, b, a))
                elif mode == "RGB":
                    row += bytes((r, g, b))
                else:
                    row.append(int(round(0.299 * r + 0.587 * g + 0.114 * b)))
            out.append(bytes(row))
        return out


# Shapes ------------------------------------------------------------------------------


def circle(cx, cy, radius):
    return lambda x, y: math.hypot(x - cx, y - cy) - radius


def rounded_rect(x0, y0, x1, y1, radius):
    hx, hy = (x1 - x0) / 2.0, (y1 - y0) / 2.0
    mx, my = x0 + hx, y0 + hy

    def d(x, y):
        qx = abs(x - mx) - hx + radius
        qy = abs(y - my) - hy + radius
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - radius
    return d


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp(((x - ax) * dx + (y - ay) * dy) / length2)
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def capsule(ax, ay, bx, by, radius):
    return lambda x, y: segment_distance(x, y, ax, ay, bx, by) - radius


def polyline(points, width):
    half = width / 2.0
    pairs = list(zip(points, points[1:]))
    return lambda x, y: min(segment_distance(x, y, *a, *b) for a, b in pairs) - half


def polygon(points):
    edges = list(zip(points, points[1:] + points[:1]))

    def d(x, y):
        inside = False
        best = float("inf")
        for (ax, ay), (bx, by) in edges:
            best = min(best, segment_distance(x, y, ax, ay, bx, by))
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -best if inside else best
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def intersect(*shapes):
    return lambda x, y: max(s(x, y) for s in shapes)


def subtract(shape, cut):
    return lambda x, y: max(shape(x, y), -cut(x, y))


def ring(shape, width):
    return lambda x, y: abs(shape(x, y)) - width / 2.0


def scaled(shape, factor):
    """shape drawn in design units, seen from a canvas factor times smaller."""
    return lambda x, y: shape(x * factor, y * factor) / factor


# --------------------------------------------------------------------------------------
# File formats
# --------------------------------------------------------------------------------------


def png_bytes(width, height, colour_type, rows, level):
    """A PNG with filter type 0 on every row, compressed at the given zlib level."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def canvas_png(canvas, mode, level):
    colour_type = {"L": 0, "RGB": 2, "RGBA": 6}[mode]
    return png_bytes(canvas.width, canvas.height, colour_type, canvas.rows(mode), level)


def dib_bytes(canvas):
    """32-bit BGRA device-independent bitmap as stored in .ico/.cur files: a
    BITMAPINFOHEADER with doubled height, the colour rows bottom-up, then the AND mask
    (1 bit a pixel, rows padded to 32 bits, set where the pixel is fully transparent)."""
    w, h = canvas.width, canvas.height
    mask_stride = ((w + 31) // 32) * 4
    colour = bytearray()
    mask = bytearray()
    for y in reversed(range(h)):
        bits = bytearray(mask_stride)
        for x in range(w):
            r, g, b, a = canvas.pixel(x, y)
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + bytes(colour) + bytes(mask)


def icon_file(entries, cursor_hot_spot=None):
    """An icon (type 1) or, given a hot spot, a cursor (type 2) file. entries are
    (width, height, image bytes); in a cursor the directory entry's planes and bit-count
    fields carry the hot spot's x and y."""
    kind = 2 if cursor_hot_spot else 1
    out = bytearray(struct.pack("<HHH", 0, kind, len(entries)))
    offset = 6 + 16 * len(entries)
    for width, height, data in entries:
        if cursor_hot_spot:
            field1, field2 = cursor_hot_spot
        else:
            field1, field2 = 1, 32
        out += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, field1, field2,
                           len(data), offset)
        offset += len(data)
    for _, _, data in entries:
        out += data
    return bytes(out)


# --------------------------------------------------------------------------------------
# Pointers
# --------------------------------------------------------------------------------------

BLACK = (0.0, 0.0, 0.0)
WHITE = (1.0, 1.0, 1.0)

# Hand pointer, drawn pixel by pixel: X outline, o fill. The top of the index finger
# (column 7 of row 0) is the hot spot.
HAND = """
......XXX............
.....XoooX...........
.....XoooX...........
.....XoooX...........
.....XoooX...........
.....XoooX...........
.....XoooXXXX........
.....XoooXoooXXXX....
.....XoooXoooXoooX...
.....XoooXoooXoooXXX.
.....XoooXoooXoooXooX
.XX..XoooXoooXoooXooX
XooX.XoooXoooXoooXooX
XoooXXoooXoooXoooXooX
XooooXooooooooooooooX
.XooooooooooooooooooX
..XoooooooooooooooooX
...XooooooooooooooooX
...XooooooooooooooooX
...XooooooooooooooooX
....XoooooooooooooooX
....XooooooooooooooX.
.....XooooooooooooX..
.....XooooooooooooX..
.....XooooooooooooX..
.....XXXXXXXXXXXXXX..
"""
HAND_TIP = (7, 0)
HAND_ORIGIN = (5, 2)


def hand_pointer():
    canvas = Canvas(32, 32)
    ox, oy = HAND_ORIGIN
    for y, line in enumerate(HAND.strip("\n").splitlines()):
        for x, ch in enumerate(line):
            if ch == "X":
                canvas.put(ox + x, oy + y, BLACK)
            elif ch == "o":
                canvas.put(ox + x, oy + y, WHITE)
    hot_spot = (ox + HAND_TIP[0], oy + HAND_TIP[1])
    return canvas, hot_spot


def outlined(canvas, inside, fill, outline=BLACK):
    """Pixel-exact drawing: pixels where inside(x, y) take fill, and the pixels around
    them (eight neighbours) a one-pixel outline."""
    w, h = canvas.width, canvas.height
    mask = [[inside(x, y) for x in range(w)] for y in range(h)]
    for y in range(h):
        for x in range(w):
            if mask[y][x]:
                canvas.put(x, y, fill(x, y) if callable(fill) else fill)
            elif any(mask[y + dy][x + dx]
                     for dy in (-1, 0, 1) for dx in (-1, 0, 1)
                     if 0 <= y + dy < h and 0 <= x + dx < w):
                canvas.put(x, y, outline)


def drag_pointer():
    """A four-way move symbol centred on the middle of the icon (an icon's pointer hot
    spot is its centre) with a small page laid over its hub."""
    canvas = Canvas(32, 32)
    c = 15.5  # the centre falls between pixels 15 and 16
    page_x0, page_y0, page_x1, page_y1 = 10, 9, 21, 22  # outline rectangle
    fold = 4

    def folded_away(x, y):
        return x - (page_x1 - fold + 1) > y - page_y0

    def inside(x, y):
        dx, dy = abs(x - c), abs(y - c)
        along, across = max(dx, dy), min(dx, dy)
        if along <= 8.5 and across <= 1.5:  # shafts, four pixels wide
            return True
        if 8.5 < along <= 14.5 and across <= 14.5 - along:  # arrowheads
            return True
        return page_x0 < x < page_x1 and page_y0 < y < page_y1 and not folded_away(x, y)

    outlined(canvas, inside, WHITE)
    # The page's own edge runs over the shafts so it reads as a sheet on top.
    for x in range(page_x0, page_x1 + 1):
        for y in range(page_y0, page_y1 + 1):
            edge = x in (page_x0, page_x1) or y in (page_y0, page_y1)
            if folded_away(x, y):
                canvas.put(x, y, BLACK, alpha=0.0)
            elif x - (page_x1 - fold + 1) == y - page_y0 and x > page_x1 - fold:
                canvas.put(x, y, BLACK)  # the fold's diagonal
            elif edge:
                canvas.put(x, y, BLACK)
    fold_x, fold_y = page_x1 - fold + 1, page_y0 + fold - 1
    for i in range(fold):
        canvas.put(fold_x, page_y0 + i, BLACK)
        canvas.put(fold_x + i, fold_y, BLACK)
    for y in range(page_y0 + 1, fold_y):
        for x in range(fold_x + 1, page_x1):
            if x - fold_x < y - page_y0:
                canvas.put(x, y, hex_rgb("#c9d3dc"))
    grey = hex_rgb("#7a8794")
    for y, x0, x1 in ((13, 12, 16), (15, 12, 20), (17, 12, 20), (19, 12, 17)):
        for x in range(x0, x1):
            canvas.put(x, y, grey)
    return canvas


# --------------------------------------------------------------------------------------
# Program icon, drawn on a 256-unit grid and rendered at each size
# --------------------------------------------------------------------------------------


def draw_emblem(size):
    k = 256.0 / size
    canvas = Canvas(size, size)

    def f(shape, colour, box=None):
        b = tuple(v / k for v in box) if box else None
        if callable(colour):
            paint = lambda x, y, c=colour: c(x * k, y * k)
        else:
            paint = colour
        canvas.fill(scaled(shape, k), paint, b)

    top, bottom = hex_rgb("#26b5b0"), hex_rgb("#1f5f9f")
    tile = rounded_rect(12, 12, 244, 244, 52)
    f(tile, lambda x, y: mix(top, bottom, clamp((x * 0.35 + y - 20) / 300.0)), (12, 12, 244, 244))
    # Soft highlight across the top half.
    f(intersect(tile, circle(128, -150, 290)),
      lambda x, y: mix(hex_rgb("#3cc9c0"), top, clamp((y - 12) / 120.0)), (12, 12, 244, 140))

    # Picture card.
    card = rounded_rect(46, 56, 196, 170, 16)
    f(rounded_rect(46, 62, 196, 176, 16), hex_rgb("#17456f"), (40, 56, 200, 180))  # shadow
    f(card, hex_rgb("#ffffff"), (46, 56, 196, 170))
    window = rounded_rect(58, 68, 184, 158, 8)
    f(window, lambda x, y: mix(hex_rgb("#bfeaf0"), hex_rgb("#eaf8f6"), clamp((y - 68) / 90.0)),
      (58, 68, 184, 158))
    f(circle(150, 96, 13), hex_rgb("#ffb547"), (136, 82, 164, 110))
    far = polygon([(58, 158), (58, 140), (88, 112), (116, 140), (140, 118), (184, 152), (184, 158)])
    f(intersect(window, far), hex_rgb("#5fb8a8"), (58, 108, 184, 158))
    near = polygon([(58, 158), (58, 150), (100, 100), (150, 158)])
    f(intersect(window, near), hex_rgb("#1d8a85"), (58, 96, 184, 158))

    # Shrink badge: a warm disc with a downward arrow onto a bar.
    f(circle(186, 184, 48), hex_rgb("#ffffff"), (136, 134, 236, 234))
    f(circle(186, 184, 41), lambda x, y: mix(hex_rgb("#ffa24a"), hex_rgb("#f0632c"),
                                             clamp((y - 143) / 82.0)), (144, 142, 228, 226))
    arrow = union(capsule(186, 158, 186, 186, 7),
                  polygon([(166, 180), (206, 180), (186, 202)]),
                  capsule(168, 210, 204, 210, 5))
    f(arrow, hex_rgb("#ffffff"), (160, 150, 212, 218))
    return canvas


# --------------------------------------------------------------------------------------
# Sample pictures, stored with filter 0 and light compression so the optimiser has work
# --------------------------------------------------------------------------------------


def sample_sunset():
    w, h = 480, 320
    sky = [(0.0, hex_rgb("#241a55")), (0.35, hex_rgb("#7a2f7c")), (0.6, hex_rgb("#d9507a")),
           (0.8, hex_rgb("#f79a4d")), (1.0, hex_rgb("#ffd27a"))]
    canvas = Canvas(w, h, (0, 0, 0))
    horizon = 236.0
    sx, sy = 300.0, 200.0
    glow = hex_rgb("#ffd9a0")

    def sky_at(x, y):
        d = math.hypot(x - sx, y - sy)
        return mix(ramp(sky, y / horizon), glow, 0.55 * math.exp(-(d / 95.0) ** 2))
    canvas.fill(lambda x, y: -1.0, sky_at, (0, 0, w, h))
    canvas.fill(circle(sx, sy, 44), lambda x, y: mix(hex_rgb("#fff6d8"), hex_rgb("#ffd57a"),
                                                     clamp((y - 156) / 88.0)), (250, 150, 350, 250))

    def hills(base, waves):
        def d(x, y):
            top = base + sum(a * math.sin(x / p + ph) for a, p, ph in waves)
            return top - y
        return d
    canvas.fill(hills(214, [(16, 52, 0.3), (7, 19, 1.7)]), hex_rgb("#8c3a6e"), (0, 180, w, h))
    canvas.fill(hills(240, [(22, 70, 2.2), (6, 23, 0.4)]), hex_rgb("#4d1f4f"), (0, 200, w, h))
    canvas.fill(hills(276, [(18, 95, 4.0), (5, 31, 1.1)]), hex_rgb("#24102c"), (0, 240, w, h))
    return canvas


def sample_tiles():
    w = h = 400
    canvas = Canvas(w, h, hex_rgb("#d8d2c4"))
    cream, slate = hex_rgb("#f4efe3"), hex_rgb("#48606e")
    accents = [hex_rgb("#c8643b"), hex_rgb("#2f9c95"), hex_rgb("#e3b23c")]
    n, cell = 8, 50
    for row in range(n):
        for col in range(n):
            x0, y0 = col * cell + 3, row * cell + 3
            x1, y1 = x0 + cell - 6, y0 + cell - 6
            colour = cream if (row + col) % 2 == 0 else slate
            if row == col or row + col == n - 1:
                colour = accents[(row // 2 + (row == col)) % 3]
            canvas.fill(rounded_rect(x0, y0 + 2, x1, y1 + 2, 6), hex_rgb("#b9b1a0"), (x0, y0, x1, y1 + 3))
            canvas.fill(rounded_rect(x0, y0, x1, y1, 6), colour, (x0, y0, x1, y1))
            if colour not in (cream, slate):
                canvas.fill(circle((x0 + x1) / 2, (y0 + y1) / 2, 9), cream, (x0, y0, x1, y1))
    return canvas


def sample_chart():
    w, h = 560, 360
    canvas = Canvas(w, h, hex_rgb("#fbfbfd"))
    left, right, top, bottom = 60, 530, 30, 310
    grid = hex_rgb("#dde1ea")
    for i in range(6):
        y = bottom - i * (bottom - top) / 5
        canvas.fill(capsule(left, y, right, y, 0.5), grid, (left, y - 2, right, y + 2))
        canvas.fill(capsule(left - 8, y, left - 2, y, 1.0), hex_rgb("#6b7280"), (left - 10, y - 3, left, y + 3))
    values = [0.42, 0.68, 0.55, 0.86, 0.74, 0.93]
    colours = ["#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f", "#edc948"]
    slot = (right - left) / len(values)
    tops = []
    for i, (v, c) in enumerate(zip(values, colours)):
        x0 = left + i * slot + slot * 0.2
        x1 = left + (i + 1) * slot - slot * 0.2
        y0 = bottom - v * (bottom - top)
        canvas.fill(intersect(rounded_rect(x0, y0, x1, bottom + 10, 6), lambda x, y: y - bottom),
                    hex_rgb(c), (x0, y0, x1, bottom))
        tops.append(((x0 + x1) / 2, y0 - 22))
    canvas.fill(polyline(tops, 3.0), hex_rgb("#2d3142"), (left, top - 30, right, bottom))
    for x, y in tops:
        canvas.fill(circle(x, y, 6.5), hex_rgb("#2d3142"), (x - 8, y - 8, x + 8, y + 8))
        canvas.fill(circle(x, y, 3.5), WHITE, (x - 5, y - 5, x + 5, y + 5))
    axis = hex_rgb("#374151")
    canvas.fill(capsule(left, top - 10, left, bottom, 1.2), axis, (left - 3, top - 12, left + 3, bottom + 2))
    canvas.fill(capsule(left, bottom, right + 10, bottom, 1.2), axis, (left - 2, bottom - 3, right + 12, bottom + 3))
    return canvas


def sample_logo():
    """Flat colours with coarse edge blending, so the picture fits a small palette."""
    w = h = 320
    canvas = Canvas(w, h, hex_rgb("#ffffff"))
    navy, teal, sun, foam = hex_rgb("#1b2a4a"), hex_rgb("#1e9e96"), hex_rgb("#f6a623"), hex_rgb("#e9f6f4")
    cx, cy = 160, 160
    q = 4
    canvas.fill(circle(cx, cy, 130), navy, (30, 30, 290, 290), steps=q)
    canvas.fill(circle(cx, cy, 118), foam, (42, 42, 278, 278), steps=q)
    inner = circle(cx, cy, 110)
    canvas.fill(inner, hex_rgb("#ffe7b8"), (50, 50, 270, 270), steps=q)
    canvas.fill(intersect(inner, circle(cx, 178, 58)), sun, (100, 110, 220, 240), steps=q)
    for i, colour in enumerate((teal, hex_rgb("#167a74"), navy)):
        base = 182 + i * 26

        def wave(x, y, base=base, phase=i * 1.3):
            return (base + 9 * math.sin(x / 17.0 + phase)) - y
        canvas.fill(intersect(inner, wave), colour, (50, base - 12, 270, 270), steps=q)
    for bx, by, span in ((cx - 52, 98, 13), (cx + 46, 82, 10)):  # two gulls
        gull = polyline([(bx - span, by - span * 0.35), (bx - span * 0.45, by - span * 0.45),
                         (bx, by + 1), (bx + span * 0.45, by - span * 0.45),
                         (bx + span, by - span * 0.35)], 4.0)
        canvas.fill(gull, navy, (bx - span - 4, by - span, bx + span + 4, by + 5), steps=q)
    return canvas


def sample_rings():
    """Greyscale: two smooth circular waves overlapping into a calm interference pattern."""
    w = h = 360
    canvas = Canvas(w, h, (0, 0, 0))
    centres = ((120.0, 140.0), (250.0, 220.0))
    for y in range(h):
        for x in range(w):
            v = 0.0
            for cx, cy in centres:
                v += math.cos(math.hypot(x + 0.5 - cx, y + 0.5 - cy) / 9.0)
            shade = 0.5 + 0.22 * v + 0.12 * (y / h - 0.5)
            canvas.put(x, y, (clamp(shade),) * 3)
    return canvas


# --------------------------------------------------------------------------------------


HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256)


def outputs():
    hand, hot_spot = hand_pointer()
    yield "HAND-M.CUR", icon_file([(32, 32, dib_bytes(hand))], cursor_hot_spot=hot_spot)
    yield "drag.ico", icon_file([(32, 32, dib_bytes(drag_pointer()))])

    big = draw_emblem(256)
    yield "icons/tamberlow.png", canvas_png(big, "RGBA", 9)
    entries = [(s, s, dib_bytes(draw_emblem(s))) for s in (16, 32, 48)]
    entries.append((256, 256, canvas_png(big, "RGBA", 9)))
    yield "icons/tamberlow.ico", icon_file(entries)
    # The desktop's icon theme: one file per size, each drawn at that size.
    for size in HICOLOR_SIZES:
        canvas = big if size == 256 else draw_emblem(size)
        yield f"icons/hicolor/{size}x{size}/apps/org.tamberlow.Tamberlow.png", canvas_png(canvas, "RGBA", 9)

    yield "Samples/sunset.png", canvas_png(sample_sunset(), "RGB", 1)
    yield "Samples/tiles.png", canvas_png(sample_tiles(), "RGB", 1)
    yield "Samples/chart.png", canvas_png(sample_chart(), "RGB", 1)
    yield "Samples/logo.png", canvas_png(sample_logo(), "RGB", 1)
    yield "Samples/rings.png", canvas_png(sample_rings(), "L", 0)


def main(argv):
    check = "--check" in argv[1:]
    differ = []
    for name, data in outputs():
        path = os.path.join(RESOURCES, name)
        if check:
            try:
                with open(path, "rb") as existing:
                    same = existing.read() == data
            except OSError:
                same = False
            if not same:
                differ.append(name)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        print(f"{name}: {len(data)} bytes")
    if check:
        for name in differ:
            print(f"differs: {name}")
        return 1 if differ else 0
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
