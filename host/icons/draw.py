#!/usr/bin/python3
"""Draws the Vellmora emblem (a gold V on a two-tone shield) and writes every icon file.

Only the Python standard library is used, so the output is the same on every machine:
    /usr/bin/python3 host/icons/draw.py            # rewrites the files beside this script
    /usr/bin/python3 host/icons/draw.py --check    # exits 1 when a committed file differs

The shapes are polygons in a 256 x 256 design space, filled with analytic horizontal coverage and
16 sub-rows a pixel, so small sizes stay crisp without a resampling step.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
DESIGN = 256.0
SUBROWS = 16

RIM = (0xE8, 0xA8, 0x38)
FIELD_LEFT = (0x1C, 0x2A, 0x4A)
FIELD_RIGHT = (0x26, 0x3B, 0x66)
V_LEFT = (0xFA, 0xDB, 0x7A)
V_RIGHT = (0xEC, 0xB9, 0x45)


def cubic(p0, p1, p2, p3, steps=40):
    out = []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        out.append((
            u * u * u * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t * t * t * p3[0],
            u * u * u * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t * t * t * p3[1],
        ))
    return out


def arc(cx, cy, r, a0, a1, steps=12):
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / steps), cy + r * math.sin(a0 + (a1 - a0) * i / steps))
            for i in range(1, steps + 1)]


def shield(left, right, top, shoulder, tip, radius):
    """Heater shield: flat top with rounded corners, straight sides, curved flanks to a point."""
    cx = (left + right) / 2
    pts = [(left + radius, top), (right - radius, top)]
    pts += arc(right - radius, top + radius, radius, -math.pi / 2, 0)
    pts.append((right, shoulder))
    pts += cubic((right, shoulder), (right, shoulder + 62), (cx + (right - cx) * 0.42, tip - 26), (cx, tip))
    pts += cubic((cx, tip), (cx - (cx - left) * 0.42, tip - 26), (left, shoulder + 62), (left, shoulder))
    pts += arc(left + radius, top + radius, radius, math.pi, 1.5 * math.pi)
    return pts


OUTER = shield(26, 230, 16, 112, 244, 20)
INNER = shield(42, 214, 32, 112, 222, 8)
V = [(62, 58), (101, 58), (128, 146), (155, 58), (194, 58), (143, 194), (113, 194)]
# The right-hand facets: the same shapes seen only right of the centre line.
RIGHT_HALF = [(128, -1), (257, -1), (257, 257), (128, 257)]


def coverage(poly, size, clip=None):
    """Fraction of each pixel inside `poly` (even-odd), optionally intersected with `clip`."""
    k = size / DESIGN
    pts = [(x * k, y * k) for x, y in poly]
    edges = [(pts[i], pts[(i + 1) % len(pts)]) for i in range(len(pts))]
    cov = [0.0] * (size * size)
    w = 1.0 / SUBROWS
    for py in range(size):
        row = py * size
        for s in range(SUBROWS):
            y = py + (s + 0.5) / SUBROWS
            xs = []
            for (x0, y0), (x1, y1) in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                if clip is not None:
                    a, b = max(a, clip[0] * k), min(b, clip[1] * k)
                a, b = max(a, 0.0), min(b, float(size))
                if b <= a:
                    continue
                ia, ib = int(a), int(b)
                if ia == ib:
                    cov[row + ia] += (b - a) * w
                    continue
                cov[row + ia] += (ia + 1 - a) * w
                for i in range(ia + 1, ib):
                    cov[row + i] += w
                if ib < size:
                    cov[row + ib] += (b - ib) * w
    return cov


def render(size):
    """Straight-alpha RGBA bytes, rows top to bottom."""
    layers = [
        (OUTER, None, RIM),
        (INNER, None, FIELD_LEFT),
        (INNER, (128, 256), FIELD_RIGHT),
        (V, None, V_LEFT),
        (V, (128, 256), V_RIGHT),
    ]
    # Premultiplied accumulation, "over" compositing.
    acc = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]
    for poly, clip, colour in layers:
        cov = coverage(poly, size, clip)
        r, g, b = (c / 255.0 for c in colour)
        for i, a in enumerate(cov):
            if a <= 0.0:
                continue
            a = min(a, 1.0)
            px = acc[i]
            keep = 1.0 - a
            px[0] = r * a + px[0] * keep
            px[1] = g * a + px[1] * keep
            px[2] = b * a + px[2] * keep
            px[3] = a + px[3] * keep
    out = bytearray()
    for r, g, b, a in acc:
        if a <= 0.0:
            out += b"\0\0\0\0"
            continue
        out += bytes((round(min(r / a, 1.0) * 255), round(min(g / a, 1.0) * 255), round(min(b / a, 1.0) * 255),
                      round(min(a, 1.0) * 255)))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    stride = size * 4
    raw = b"".join(b"\0" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    """Windows icon group: PNG-compressed entries, in the order given."""
    head = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        blobs += data
        offset += len(data)
    return head + entries + blobs


def icns(images):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data for kind, data in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


TRAY_SIZES = (16, 22, 24, 48, 64, 128)


def build():
    sizes = (16, 24, 32, 48, 64, 128, 256, 512)
    pngs = {}
    rgba32 = None
    for size in sizes:
        rgba = render(size)
        if size == 32:
            rgba32 = rgba
        pngs[size] = png(size, rgba)
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        # The default window icon, compiled into the program as raw RGBA.
        "32x32.rgba": rgba32,
        "icon.ico": ico([(s, pngs[s]) for s in (32, 16, 24, 48, 64, 256)]),
    }
    for size in (16, 24, 32, 48, 64, 128, 256):
        files[f"hicolor/{size}x{size}.png"] = pngs[size]
    # The tray icon at the other sizes panels draw it (22 is KDE's; 48 to 128 for scaled panels), raw
    # RGBA like the 32 x 32 default window icon, which the tray offers too.
    for size in TRAY_SIZES:
        files[f"tray/{size}x{size}.rgba"] = render(size)
    # ic11..ic14 are the @2x variants of 16, 32, 128 and 256: each holds the doubled size.
    files["icon.icns"] = icns([(b"icp4", pngs[16]), (b"icp5", pngs[32]), (b"icp6", pngs[64]),
                               (b"ic07", pngs[128]), (b"ic08", pngs[256]), (b"ic09", pngs[512]),
                               (b"ic11", pngs[32]), (b"ic12", pngs[64]), (b"ic13", pngs[256]),
                               (b"ic14", pngs[512])])
    return files


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, data in build().items():
        path = os.path.join(HERE, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(name)
            except FileNotFoundError:
                stale.append(name)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
