#!/usr/bin/env python3
"""Draws the splash window's logo (199 x 66, 8-bit BMP) from nothing but this script:
a badge with a vertical gradient, a ring emblem and the word ORVEL in our own 5 x 7
pixel letters. Magenta (255, 0, 255) is the transparent colour the window keys out.
    make-splash-logo.py OUT.bmp
"""
import struct
import sys

W, H = 199, 66
KEY = (255, 0, 255)

# Our own 5 x 7 letters.
GLYPHS = {
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
}


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def draw():
    img = [[KEY] * W for _ in range(H)]
    top, bottom = (24, 60, 120), (70, 130, 200)
    # Badge: rounded rectangle with a gradient and a one-pixel dark frame.
    x0, y0, x1, y1, r = 1, 3, W - 2, H - 4, 10
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            d2 = (x - cx) ** 2 + (y - cy) ** 2
            if d2 > r * r:
                continue
            edge = d2 > (r - 1.5) ** 2 or x in (x0, x1) or y in (y0, y1)
            t = (y - y0) / (y1 - y0)
            img[y][x] = (12, 30, 70) if edge else lerp(top, bottom, t)
    # Ring emblem on the left, with a gold dot in its middle.
    ex, ey = 32, (y0 + y1) // 2
    for y in range(H):
        for x in range(W):
            d2 = (x - ex) ** 2 + (y - ey) ** 2
            if 14 ** 2 <= d2 <= 19 ** 2:
                img[y][x] = (235, 240, 250)
            elif d2 <= 6 ** 2:
                img[y][x] = (240, 190, 60)
    # The word, four pixels per letter pixel, with a one-pixel shadow.
    s, gap = 4, 6
    word = "ORVEL"
    wx = 62
    wy = ey - 7 * s // 2
    for shadow, colour in ((1, (10, 25, 60)), (0, (255, 255, 255))):
        for i, ch in enumerate(word):
            for row, bits in enumerate(GLYPHS[ch]):
                for col, bit in enumerate(bits):
                    if bit != "1":
                        continue
                    for dy in range(s):
                        for dx in range(s):
                            x = wx + i * (5 * s + gap) + col * s + dx + shadow
                            y = wy + row * s + dy + shadow
                            img[y][x] = colour
    # A gold rule under the word.
    for x in range(wx, wx + len(word) * (5 * s + gap) - gap):
        img[wy + 7 * s + 4][x] = (240, 190, 60)
    return img


def write_bmp(path, img):
    palette = []
    index = {}
    for row in img:
        for c in row:
            if c not in index:
                index[c] = len(palette)
                palette.append(c)
    assert len(palette) <= 256, len(palette)
    stride = (W + 3) & ~3
    pixels = bytearray()
    for row in reversed(img):  # bottom-up rows
        line = bytes(index[c] for c in row)
        pixels += line + b"\0" * (stride - W)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 8, 0, len(pixels), 2835, 2835, len(palette), 0)
    with open(path, "wb") as f:
        f.write(header + info + pal + pixels)


if __name__ == "__main__":
    write_bmp(sys.argv[1], draw())
