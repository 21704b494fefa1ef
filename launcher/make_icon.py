#!/usr/bin/env python3
"""Writes the launcher's default icon: a letter K on a rounded blue square, at
32 and 16 pixels in 16 colours, so that it costs the launcher about 1 KiB.
Made at build time, so that no binary lives in the repository. With --sample,
the kit's sample game's icon: the same letter on a green square, so that a
game branded with it shows the change.

usage: make_icon.py OUTPUT.ico [--sample]
"""
import struct
import sys

# Palette index -> (red, green, blue); index 0 stands for transparent pixels.
PALETTE = [(0, 0, 0), (29, 53, 87), (69, 123, 157), (241, 250, 238)]
SAMPLE_PALETTE = [(0, 0, 0), (27, 94, 32), (102, 187, 106), (255, 241, 118)]


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def colour_at(x, y, size):
    """Palette index of the pixel whose top-left corner is (x, y), top row 0."""
    u, v = (x + 0.5) / size, (y + 0.5) / size
    radius = 0.2
    cx, cy = min(max(u, radius), 1 - radius), min(max(v, radius), 1 - radius)
    corner = ((u - cx) ** 2 + (v - cy) ** 2) ** 0.5
    if corner > radius:
        return 0
    if corner > radius - 1.2 / size:
        return 2
    stroke = 0.07
    if 0.28 <= u <= 0.4 and 0.2 <= v <= 0.8:
        return 3
    if segment_distance(u, v, 0.42, 0.52, 0.72, 0.22) < stroke or segment_distance(u, v, 0.48, 0.46, 0.74, 0.8) < stroke:
        return 3
    return 1


def image(size, palette_colours):
    rows, mask = [], []
    row_bytes = (size // 2 + 3) // 4 * 4
    mask_bytes = (size // 8 + 3) // 4 * 4
    for y in reversed(range(size)):  # bitmaps are stored bottom-up
        pixels = [colour_at(x, y, size) for x in range(size)]
        packed = bytes((pixels[x] << 4) | pixels[x + 1] for x in range(0, size, 2))
        rows.append(packed.ljust(row_bytes, b"\0"))
        bits = 0
        for x in range(size):
            bits = (bits << 1) | (1 if pixels[x] == 0 else 0)
        mask.append(bits.to_bytes(size // 8, "big").ljust(mask_bytes, b"\0"))
    pixels = b"".join(rows) + b"".join(mask)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 4, 0, len(pixels), 0, 0, 16, 0)
    colours = palette_colours + [(0, 0, 0)] * (16 - len(palette_colours))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    return header + palette + pixels


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--sample"):
        sys.exit(__doc__)
    palette_colours = SAMPLE_PALETTE if len(sys.argv) == 3 else PALETTE
    sizes = [32, 16]
    images = [image(s, palette_colours) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
