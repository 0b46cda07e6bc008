#!/usr/bin/env python3
"""Draws the demo's small PNG images (run it from anywhere; it writes beside itself).

Plain zlib and struct, so that nothing beyond Python itself is needed."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); 8-bit RGBA, no filtering."""
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                chunk(b"IEND", b""))


def ball(colour, light_angle):
    """A shaded 16 x 16 disc; the highlight sits at light_angle so frames seem to roll."""
    hx = 8 + 3.5 * math.cos(light_angle)
    hy = 8 - 3.5 * math.sin(light_angle)

    def pixel(x, y):
        dx, dy = x + 0.5 - 8, y + 0.5 - 8
        d = math.hypot(dx, dy)
        if d > 7.5:
            return (0, 0, 0, 0)
        shade = max(0.0, 1.0 - math.hypot(x + 0.5 - hx, y + 0.5 - hy) / 11)
        edge = 255 if d < 7 else int(255 * (7.5 - d) * 2)
        return tuple(min(255, int(c * (0.45 + 0.75 * shade))) for c in colour) + (edge,)

    return pixel


def block(x, y):
    """A bevelled 16 x 16 block with a diamond hole, for the spinners."""
    if abs(x - 7.5) + abs(y - 7.5) < 3:
        return (0, 0, 0, 0)
    if x == 0 or y == 0:
        return (255, 230, 120, 255)
    if x == 15 or y == 15:
        return (150, 90, 20, 255)
    return (230, 170, 40, 255)


def sky(x, y):
    """A 64 x 64 tile: soft blue waves with a few stars, seamless when tiled."""
    stars = {(5, 9), (40, 3), (22, 30), (57, 44), (12, 52), (33, 60), (50, 20)}
    if (x, y) in stars:
        return (255, 255, 220, 255)
    wave = (math.sin((x + y) * math.pi / 32) + math.sin((x - y) * math.pi / 32)) / 2
    return (24, int(44 + 10 * wave), int(96 + 18 * wave), 255)


def ground(x, y):
    """A 32 x 16 tile set: grass on the left half, bricks on the right."""
    if x < 16:
        if y < 4:
            return (60, 180 + (x * 7 + y * 3) % 40, 60, 255)
        return (120 + (x * 13 + y * 5) % 30, 80, 40, 255)
    bx = x - 16
    mortar = y in (0, 8) or (y < 8 and bx == 0) or (y >= 8 and bx == 8)
    return (200, 200, 190, 255) if mortar else (170, 60 + (bx + y) % 3 * 10, 50, 255)


if __name__ == "__main__":
    for i in range(4):
        write_png("ball%d.png" % i, 16, 16, ball((255, 150, 60), math.pi / 4 + i * math.pi / 2))
    write_png("block.png", 16, 16, block)
    write_png("sky.png", 64, 64, sky)
    write_png("ground.png", 32, 16, ground)
