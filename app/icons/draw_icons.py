#!/usr/bin/env python3
"""Draws the program's two icons as 16-colour pixel art and writes them as PNG files.

  zq5826.png      32x32: the board's name ZQ5826, then FLASH, then WRITE, in green capitals on a
                  yellow square with a green border (main window and progress window)
  port32.png      32x32 and port16.png 16x16: a white arrow pointing left above a white arrow
                  pointing right on grey, a yellow dashed line between them (port selection dialog)

Usage: python3 draw_icons.py  (needs ImageMagick's convert; writes next to this script)
"""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The classic 16-colour palette entries that the icons use.
COLOURS = {
    'Y': '#FFFF00',  # yellow
    'G': '#008000',  # green
    'W': '#FFFFFF',  # white
    'S': '#C0C0C0',  # silver grey
    'D': '#808080',  # dark grey
    'K': '#000000',  # black
}

# 3x5 capitals and digits (W gets five columns so that it reads as a W).
GLYPHS = {
    'Z': ['###', '..#', '.#.', '#..', '###'],
    'Q': ['###', '#.#', '#.#', '##.', '..#'],
    '5': ['###', '#..', '###', '..#', '##.'],
    '8': ['###', '#.#', '###', '#.#', '###'],
    '2': ['##.', '..#', '.#.', '#..', '###'],
    '6': ['.##', '#..', '###', '#.#', '###'],
    'F': ['###', '#..', '##.', '#..', '#..'],
    'L': ['#..', '#..', '#..', '#..', '###'],
    'A': ['.#.', '#.#', '###', '#.#', '#.#'],
    'S': ['.##', '#..', '.#.', '..#', '##.'],
    'H': ['#.#', '#.#', '###', '#.#', '#.#'],
    'W': ['#...#', '#...#', '#.#.#', '#.#.#', '.#.#.'],
    'R': ['##.', '#.#', '##.', '#.#', '#.#'],
    'I': ['###', '.#.', '.#.', '.#.', '###'],
    'T': ['###', '.#.', '.#.', '.#.', '.#.'],
    'E': ['###', '#..', '##.', '#..', '###'],
}


def canvas(size, fill):
    return [[fill] * size for _ in range(size)]


def draw_text(pixels, text, top, colour):
    width = sum(len(GLYPHS[c][0]) for c in text) + len(text) - 1
    x = (len(pixels) - width) // 2
    for c in text:
        glyph = GLYPHS[c]
        for dy, row in enumerate(glyph):
            for dx, bit in enumerate(row):
                if bit == '#':
                    pixels[top + dy][x + dx] = colour
        x += len(glyph[0]) + 1


def application_icon():
    p = canvas(32, 'Y')
    for i in range(32):
        for b in (0, 1, 30, 31):
            p[b][i] = 'G'
            p[i][b] = 'G'
    for line, top in (('ZQ5826', 6), ('FLASH', 13), ('WRITE', 20)):
        draw_text(p, line, top, 'G')
    return p


def arrow(pixels, y, x0, x1, head, pointing_left, thick):
    """A horizontal arrow with a shaft from x0 to x1 on row y (and y + 1 when thick) and a head
    `head` pixels long."""
    extra = 1 if thick else 0
    for x in range(x0, x1 + 1):
        for t in range(extra + 1):
            pixels[y + t][x] = 'W'
    tip = x0 if pointing_left else x1
    step = 1 if pointing_left else -1
    for d in range(1, head + 1):
        for dx in range(extra + 1):
            pixels[y - d][tip + step * (d + dx)] = 'W'
            pixels[y + extra + d][tip + step * (d + dx)] = 'W'


def port_icon(size):
    p = canvas(size, 'S')
    s = size / 32
    thick = size > 16
    arrow(p, round(7 * s), round(4 * s), round(27 * s), max(2, round(5 * s)), True, thick)
    arrow(p, round(22 * s), round(4 * s), round(27 * s), max(2, round(5 * s)), False, thick)
    mid = size // 2 - (0 if size > 16 else 1)
    dash = max(2, round(3 * s))
    for x in range(1, size - 1):
        if (x - 1) // dash % 2 == 0:
            p[mid][x] = 'Y'
            if size > 16:
                p[mid - 1][x] = 'Y'
    for i in range(size):  # a dark edge, as icons of that era have
        p[size - 1][i] = 'D'
        p[i][size - 1] = 'D'
    return p


def write_png(pixels, name):
    size = len(pixels)
    used = sorted({c for row in pixels for c in row})
    lines = ['/* XPM */', 'static char *icon[] = {', f'"{size} {size} {len(used)} 1",']
    lines += [f'"{c} c {COLOURS[c]}",' for c in used]
    lines += [f'"{"".join(row)}",' for row in pixels]
    lines[-1] = lines[-1].rstrip(',')
    lines.append('};')
    with tempfile.NamedTemporaryFile('w', suffix='.xpm', delete=False) as xpm:
        xpm.write('\n'.join(lines) + '\n')
    try:
        subprocess.run(['convert', xpm.name, '-strip', 'PNG8:' + os.path.join(HERE, name)], check=True)
    finally:
        os.unlink(xpm.name)


if __name__ == '__main__':
    write_png(application_icon(), 'zq5826.png')
    write_png(port_icon(32), 'port32.png')
    write_png(port_icon(16), 'port16.png')
