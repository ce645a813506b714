#!/usr/bin/env python3
"""Draws the program's bitmaps and icon: 16-colour palette PNG files.

  maker-logo-104.png     103 x 24  the maker's word mark, VELMORAN
  standard-logo-105.png   77 x 41  a badge reading "VXI plug&play"
  app-icon-2.png          32 x 32  the maker's mark

Only the standard library is used; the letters come from the small pixel
font below. Run it from anywhere: it writes next to itself.
"""
import os
import struct
import zlib

# The 16 colours of every image.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, TEAL, LIGHT, GREY, WHITE = 0, 4, 6, 7, 8, 15

# 5 x 7 letters.
FONT = {
    'V': ["X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."],
    'E': ["XXXXX", "X....", "X....", "XXXX.", "X....", "X....", "XXXXX"],
    'L': ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    'M': ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    'O': [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
    'R': ["XXXX.", "X...X", "X...X", "XXXX.", "X.X..", "X..X.", "X...X"],
    'A': [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    'N': ["X...X", "XX..X", "X.X.X", "X.X.X", "X..XX", "X...X", "X...X"],
    'X': ["X...X", "X...X", ".X.X.", "..X..", ".X.X.", "X...X", "X...X"],
    'I': ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "XXXXX"],
    'p': [".....", "XXXX.", "X...X", "X...X", "XXXX.", "X....", "X...."],
    'l': ["XX...", ".X...", ".X...", ".X...", ".X...", ".X...", "XXX.."],
    'u': [".....", ".....", "X...X", "X...X", "X...X", "X..XX", ".XX.X"],
    'g': [".....", ".XXXX", "X...X", "X...X", ".XXXX", "....X", ".XXX."],
    'a': [".....", ".....", ".XXX.", "....X", ".XXXX", "X...X", ".XXXX"],
    'y': [".....", "X...X", "X...X", "X...X", ".XXXX", "....X", ".XXX."],
    '&': [".XX..", "X..X.", "X.X..", ".X...", "X.X.X", "X..X.", ".XX.X"],
}


class Image:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.pixels = [[colour] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def box(self, left, top, right, bottom, colour):
        for y in range(top, bottom):
            for x in range(left, right):
                self.put(x, y, colour)

    def frame(self, left, top, right, bottom, colour):
        for x in range(left, right):
            self.put(x, top, colour)
            self.put(x, bottom - 1, colour)
        for y in range(top, bottom):
            self.put(left, y, colour)
            self.put(right - 1, y, colour)

    def text(self, x, y, string, colour, scale=1, gap=1):
        for ch in string:
            for row, line in enumerate(FONT[ch]):
                for column, mark in enumerate(line):
                    if mark == 'X':
                        self.box(x + column * scale, y + row * scale,
                                 x + (column + 1) * scale, y + (row + 1) * scale, colour)
            x += 5 * scale + gap

    def save(self, path):
        raw = b''
        for row in self.pixels:
            packed = bytearray([0])  # filter type 0 for each row
            for i in range(0, self.width, 2):
                high = row[i]
                low = row[i + 1] if i + 1 < self.width else 0
                packed.append(high << 4 | low)
            raw += bytes(packed)

        def chunk(kind, data):
            body = kind + data
            return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

        header = struct.pack('>IIBBBBB', self.width, self.height, 4, 3, 0, 0, 0)
        palette = b''.join(bytes(c) for c in PALETTE)
        with open(path, 'wb') as out:
            out.write(b'\x89PNG\r\n\x1a\n')
            out.write(chunk(b'IHDR', header))
            out.write(chunk(b'PLTE', palette))
            out.write(chunk(b'IDAT', zlib.compress(raw, 9)))
            out.write(chunk(b'IEND', b''))


def text_width(string, scale=1, gap=1):
    return len(string) * (5 * scale + gap) - gap


def maker_logo():
    image = Image(103, 24, LIGHT)
    word = "VELMORAN"
    x = (103 - text_width(word, 2, 2)) // 2
    image.text(x + 1, 4, word, GREY, 2, 2)  # a shadow, one pixel down and right
    image.text(x, 3, word, NAVY, 2, 2)
    image.box(x, 20, x + text_width(word, 2, 2), 22, TEAL)
    return image


def standard_logo():
    image = Image(77, 41, LIGHT)
    image.box(2, 2, 75, 39, WHITE)
    image.frame(2, 2, 75, 39, BLACK)
    image.frame(3, 3, 74, 38, BLACK)
    image.text((77 - text_width("VXI", 3, 2)) // 2, 6, "VXI", NAVY, 3, 2)
    image.text((77 - text_width("plug&play")) // 2, 29, "plug&play", BLACK)
    return image


def app_icon():
    image = Image(32, 32, TEAL)
    image.frame(0, 0, 32, 32, BLACK)
    image.box(3, 3, 29, 29, WHITE)
    image.text(9, 4, "V", NAVY, 3, 0)
    image.box(6, 26, 26, 28, NAVY)
    return image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    maker_logo().save(os.path.join(here, 'maker-logo-104.png'))
    standard_logo().save(os.path.join(here, 'standard-logo-105.png'))
    app_icon().save(os.path.join(here, 'app-icon-2.png'))


if __name__ == '__main__':
    main()
