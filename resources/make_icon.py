#!/usr/bin/env python3
"""Draws the Ramparton Setup icon (a crenellated wall with a down arrow) as ramparton.ico.

Run it again after changing the drawing; the .ico is committed so builds need no Python."""
import struct, sys, os

def pixel(x, y, n):
    u, v = x / n, y / n                      # 0..1, v grows downwards
    wall_top, wall_bottom = 0.38, 0.92
    merlon = int(u * 5) % 2 == 0             # five crenels across the top
    in_wall = 0.08 <= u <= 0.92 and wall_top <= v <= wall_bottom
    in_merlon = 0.08 <= u <= 0.92 and 0.22 <= v < wall_top and merlon
    in_arrow = abs(u - 0.5) < 0.09 and 0.04 <= v <= 0.55 or \
               (0.45 <= v <= 0.70 and abs(u - 0.5) < (0.70 - v) * 1.1)
    if in_arrow:
        return (40, 170, 60, 255)
    if in_wall or in_merlon:
        shade = 150 + int(60 * (1 - v))
        brick = (int(v * n * 4 / n * 4) % 2 == 0) and (int(u * 8) % 2 == 0)
        return (shade // 3, shade // 2, shade - (20 if brick else 0), 255)
    return (0, 0, 0, 0)

def bitmap(n):
    header = struct.pack('<IiiHHIIiiII', 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = b''
    for y in range(n - 1, -1, -1):
        for x in range(n):
            r, g, b, a = pixel(x + 0.5, y + 0.5, n)
            rows += bytes((b, g, r, a))
    mask_row = ((n + 31) // 32) * 4
    mask = b''
    for y in range(n - 1, -1, -1):
        bits = 0; row = bytearray(mask_row)
        for x in range(n):
            if pixel(x + 0.5, y + 0.5, n)[3] == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(row)
    return header + rows + mask

sizes = [16, 32, 48]
images = [bitmap(n) for n in sizes]
out = struct.pack('<HHH', 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for n, img in zip(sizes, images):
    out += struct.pack('<BBBBHHII', n % 256, n % 256, 0, 0, 1, 32, len(img), offset)
    offset += len(img)
out += b''.join(images)
target = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'ramparton.ico')
open(target, 'wb').write(out)
