#!/usr/bin/env python3
"""Writes the program's icon: a lamp lighting a room, as two 16-colour images
(32 x 32 and 16 x 16) in one .ico file.   make_icon.py OUTPUT.ico"""
import math
import struct
import sys

# The standard 16-colour palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, OLIVE, NAVY, SILVER, GREY, YELLOW, WHITE = 0, 3, 4, 7, 8, 11, 15


def picture(size):
    """Rows of palette indices (top row first) and of transparency flags."""
    s = size / 32.0
    colours = [[BLACK] * size for _ in range(size)]
    clear = [[True] * size for _ in range(size)]
    sun_x, sun_y, sun_r = 16 * s, 11 * s, 5.5 * s
    for y in range(size):
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            # A rounded square: the room seen from the front.
            corner = 4 * s
            dx = max(corner - px, 0, px - (size - corner))
            dy = max(corner - py, 0, py - (size - corner))
            if dx * dx + dy * dy > corner * corner:
                continue
            clear[y][x] = False
            colour = NAVY
            if py > 23 * s:
                colour = GREY  # floor
            dist = math.hypot(px - sun_x, py - sun_y)
            angle = math.atan2(py - sun_y, px - sun_x)
            ray = abs(math.sin(4 * angle)) < 0.22
            if dist <= sun_r:
                colour = YELLOW
            elif ray and dist <= sun_r + 5 * s and py <= 23 * s:
                colour = YELLOW if dist <= sun_r + 3.5 * s else OLIVE
            # A lit crate standing on the floor.
            if 20 * s <= px <= 27 * s and 18 * s <= py <= 26 * s:
                colour = WHITE if px < 24 * s else SILVER
            colours[y][x] = colour
    return colours, clear


def image(size):
    colours, clear = picture(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, 2 * size, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    xor_rows, and_rows = [], []
    for y in reversed(range(size)):  # bottom-up
        row = colours[y]
        packed = bytes((row[x] << 4) | row[x + 1] for x in range(0, size, 2))
        xor_rows.append(packed.ljust((len(packed) + 3) // 4 * 4, b'\0'))
        bits = 0
        for x in range(size):
            bits = (bits << 1) | (1 if clear[y][x] else 0)
        mask = bits.to_bytes(size // 8, 'big')
        and_rows.append(mask.ljust((len(mask) + 3) // 4 * 4, b'\0'))
    return header + palette + b''.join(xor_rows) + b''.join(and_rows)


def icon_file(sizes):
    images = [image(size) for size in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


if __name__ == '__main__':
    with open(sys.argv[1], 'wb') as f:
        f.write(icon_file([32, 16]))
