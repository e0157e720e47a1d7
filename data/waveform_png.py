#!/usr/bin/env python3
"""Draws the waveform of a 16-bit stereo WAV as a PNG: the range of each column's samples per
channel (left above, right below) with its RMS as a lighter core, on a dark background with
guides at -6 and -12 dBFS, at the 32000 clamp margin and every ten seconds.

Provides: the waveform picture for data/make_pictures.sh. Depends on: the Python 3 standard
library only (the PNG is written by hand with zlib).

Usage: python3 data/waveform_png.py INPUT.wav OUTPUT.png [--width W] [--height H] [--title T]
"""

import argparse
import struct
import sys
import wave
import zlib

BACKGROUND = (16, 18, 28)
GUIDE = (52, 56, 74)
CLAMP_GUIDE = (120, 52, 52)
WAVE_LEFT = (255, 196, 110)
WAVE_RIGHT = (255, 160, 90)
CORE = (255, 232, 190)


def read_stereo(path):
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise SystemExit("waveform_png: need 16-bit stereo PCM: " + path)
        frames = w.readframes(w.getnframes())
        rate = w.getframerate()
    count = len(frames) // 4
    values = struct.unpack("<%dh" % (count * 2), frames[:count * 4])
    return values[0::2], values[1::2], rate


def write_png(path, width, height, pixels):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = bytearray()
    for y in range(height):
        raw.append(0)
        raw += pixels[y * width * 3:(y + 1) * width * 3]
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
        f.write(chunk(b"IEND", b""))


def draw(left, right, rate, width, height):
    pixels = bytearray(BACKGROUND * (width * height))

    def put(x, y, colour):
        if 0 <= x < width and 0 <= y < height:
            i = (y * width + x) * 3
            pixels[i:i + 3] = bytes(colour)

    lane = height // 2
    for index, samples in enumerate((left, right)):
        top = index * lane
        middle = top + lane // 2
        scale = (lane // 2 - 2) / 32768.0
        # Guides: the centre, -6 and -12 dBFS, and the clamp.
        for level, colour in ((0, GUIDE), (16384, GUIDE), (8192, GUIDE), (32000, CLAMP_GUIDE)):
            for sign in ((1,) if level == 0 else (1, -1)):
                y = middle - int(sign * level * scale)
                for x in range(0, width, 1 if level in (0, 32000) else 4):
                    put(x, y, colour)
        per_column = max(1, len(samples) // width)
        for second in range(10, len(samples) // rate + 1, 10):
            x = second * rate // per_column
            for y in range(top, top + lane, 3):
                put(x, y, GUIDE)
        colour = WAVE_LEFT if index == 0 else WAVE_RIGHT
        for x in range(width):
            column = samples[x * per_column:(x + 1) * per_column]
            if not column:
                break
            low, high = min(column), max(column)
            mean_square = sum(v * v for v in column) / len(column)
            rms = int(mean_square ** 0.5)
            for y in range(middle - int(high * scale), middle - int(low * scale) + 1):
                put(x, y, colour)
            for y in range(middle - int(rms * scale), middle + int(rms * scale) + 1):
                put(x, y, CORE)
    return pixels


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--width", type=int, default=1200)
    parser.add_argument("--height", type=int, default=320)
    args = parser.parse_args()
    left, right, rate = read_stereo(args.input)
    write_png(args.output, args.width, args.height, draw(left, right, rate, args.width, args.height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
