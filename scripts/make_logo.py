#!/usr/bin/env python3
"""Draws assets/web/logo.png: the page icon and logo, a pixel-art T over a flight of steps
going down, in the site's amber on near-black. Uses only the standard library."""
import struct
import sys
import zlib
from pathlib import Path

# One character per pixel of a 16 x 16 design, scaled up without smoothing.
DESIGN = [
    "oooooooooooooooo",
    "o..............o",
    "o.############.o",
    "o.############.o",
    "o.....####.....o",
    "o.....####.....o",
    "o.....####.....o",
    "o.....####.....o",
    "o.....####.....o",
    "o.....####.....o",
    "o..............o",
    "o.+++..........o",
    "o.++++++.......o",
    "o.+++++++++....o",
    "o.++++++++++++.o",
    "oooooooooooooooo",
]
COLOURS = {
    ".": (11, 10, 9, 255),
    "o": (58, 42, 20, 255),
    "#": (255, 178, 62, 255),
    "+": (168, 116, 42, 255),
}
SCALE = 8


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "assets/web/logo.png"
    size = len(DESIGN) * SCALE
    rows = []
    for line in DESIGN:
        row = []
        for ch in line:
            row.extend(COLOURS[ch] * SCALE)
        rows.extend([row] * SCALE)
    out.write_bytes(png(size, size, rows))
    print(f"wrote {out} ({size}x{size})")


if __name__ == "__main__":
    main()
