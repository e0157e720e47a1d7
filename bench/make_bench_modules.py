#!/usr/bin/env python3
"""Writes the render benchmark's modules: bench16.xm and bench32.xm (16 and 32 channels).

Usage: make_bench_modules.py DIRECTORY

Each is a generated XM song of about 61 seconds (8 patterns of 64 rows, speed 6, 125 BPM,
linear frequency table) with looping 8- and 16-bit samples, envelopes, fade-outs, auto-vibrato,
notes every few rows on every channel and the common effects (vibrato, portamentos, volume and
panning slides, arpeggio, sample offset, retrigger). Content is deterministic: the same bytes on
every machine, so figures measured on different days compare.
"""
import math
import os
import struct
import sys

ROWS = 64
PATTERNS = 8
SPEED = 6
BPM = 125


class Lcg:
    """Deterministic pseudo-random numbers, independent of Python's own generator."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self, bound):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) % bound


# ---- samples: (frames as ints, 16-bit?, loop kind, loop start, loop length, volume, relative note)

def clamp(value, low, high):
    return max(low, min(high, value))


def bass_sample():
    # Saw with a soft edge, one cycle of 64 frames repeated: a forward loop.
    frames = [int(clamp((i % 64) / 32.0 - 1.0, -1, 1) * 20000) for i in range(2048)]
    return frames, True, 1, 0, 2048, 40, 12


def pad_sample():
    # Detuned sines: a long ping-pong loop.
    frames = []
    for i in range(12000):
        t = i / 64.0
        frames.append(int(9000 * math.sin(2 * math.pi * t) + 6000 * math.sin(2 * math.pi * t * 1.005)))
    return frames, True, 2, 2000, 10000, 28, 12


def lead_sample():
    # 8-bit square, 32 frames per cycle.
    frames = [90 if (i // 16) % 2 else -90 for i in range(1024)]
    return frames, False, 1, 0, 1024, 28, 24


def pluck_sample():
    # Decaying 16-bit tone without a loop.
    frames = []
    for i in range(22000):
        decay = math.exp(-i / 5000.0)
        frames.append(int(24000 * decay * math.sin(2 * math.pi * i / 50.0)))
    return frames, True, 0, 0, 0, 36, 12


def noise(count, seed, decay, amplitude, sixteen):
    rng = Lcg(seed)
    frames = []
    for i in range(count):
        level = amplitude * math.exp(-i / decay)
        frames.append(int((rng.next(2001) - 1000) / 1000.0 * level))
    return frames, sixteen


def kick_sample():
    frames = []
    for i in range(7000):
        pitch = 90.0 * math.exp(-i / 900.0) + 45.0
        frames.append(int(30000 * math.exp(-i / 2500.0) * math.sin(2 * math.pi * i * pitch / 44100.0)))
    return frames, True, 0, 0, 0, 56, 0


def snare_sample():
    frames, sixteen = noise(6000, 7, 1400.0, 110, False)
    return frames, sixteen, 0, 0, 0, 40, 0


def hat_sample():
    frames, sixteen = noise(1800, 11, 300.0, 24000, True)
    return frames, sixteen, 0, 0, 0, 28, 0


def arp_sample():
    # 8-bit triangle, forward loop.
    frames = [int(100 - abs((i % 40) - 20) * 10) for i in range(800)]
    return frames, False, 1, 0, 800, 28, 24


# Instrument table: (sample maker, volume envelope points or None, sustain point, fadeout,
# auto-vibrato (type, sweep, depth, rate), panning envelope points or None)
INSTRUMENTS = [
    (bass_sample, [(0, 64), (8, 48), (40, 40)], 2, 0x200, (0, 0, 0, 0), None),
    (pad_sample, [(0, 0), (30, 64), (80, 50), (200, 40)], 2, 0x080, (0, 20, 6, 8),
     [(0, 20), (100, 44), (200, 20)]),
    (lead_sample, [(0, 64), (4, 56), (20, 48)], 2, 0x300, (1, 0, 3, 12), None),
    (pluck_sample, None, 0, 0x400, (0, 0, 0, 0), None),
    (kick_sample, None, 0, 0, (0, 0, 0, 0), None),
    (snare_sample, [(0, 64), (6, 30), (20, 0)], 0, 0x800, (0, 0, 0, 0), None),
    (hat_sample, None, 0, 0, (0, 0, 0, 0), None),
    (arp_sample, [(0, 64), (16, 32)], 1, 0x400, (2, 0, 2, 20), None),
]

# ---- patterns

CHORDS = [0, 5, 7, 3, 8, 5, 10, 7]  # one root per pattern, semitones above C


def role_cells(role, variant, pattern, rng):
    """The 64 cells (note, instrument, volume, effect, param) of one channel in one pattern."""
    cells = [(0, 0, 0, 0, 0)] * ROWS
    root = CHORDS[pattern]
    octave = 12 * (variant % 2)

    def put(row, note, instrument, volume=0, effect=0, param=0):
        cells[row] = (note, instrument, volume, effect, param)

    if role == "bass":
        for row in range(0, ROWS, 4):
            note = 25 + root + octave + (7 if row % 16 == 12 else 0)
            effect, param = (0, 0)
            if row % 32 == 28:
                effect, param = 3, 0x20  # tone portamento to the next note
            put(row, note, 1, 0x10 + 48 + rng.next(16), effect, param)
            if rng.next(3) == 0:
                put(row + 2, 0, 0, 0, 0xA, 0x04)
    elif role == "pad":
        for row in range(0, ROWS, 16):
            interval = [0, 3, 7, 10][variant % 4]
            put(row, 49 + root + interval, 2, 0, 4, 0x34)
            put(row + 8, 0, 0, 0, 6, 0x01)
            put(row + 12, 0, 0, 0xC0 + rng.next(16), 0, 0)
        put(ROWS - 1, 97, 0)  # key off: the fade-out runs into the next pattern
    elif role == "lead":
        scale = [0, 2, 3, 5, 7, 8, 10, 12]
        row = variant % 3
        while row < ROWS:
            note = 61 + root + scale[rng.next(len(scale))] - 12 * (variant % 2)
            choice = rng.next(6)
            effect, param = [(0, 0), (4, 0x46), (1, 0x04), (2, 0x03), (3, 0x18), (0xA, 0x20)][choice]
            put(row, note, 3, 0x10 + 32 + rng.next(32), effect, param)
            row += 2 + rng.next(3)
    elif role == "pluck":
        for row in range(variant % 4, ROWS, 6):
            put(row, 49 + root + [0, 7, 12, 15][rng.next(4)], 4, 0, 9 if rng.next(4) == 0 else 8,
                0x10 if rng.next(4) == 0 else 0x40 + rng.next(128))
    elif role == "kick":
        for row in range(0, ROWS, 8):
            put(row, 37, 5)
    elif role == "snare":
        for row in range(8, ROWS, 16):
            put(row, 49, 6, 0, 0xE, 0x90 if row == 56 else 0)
    elif role == "hat":
        for row in range(variant % 2, ROWS, 2):
            put(row, 73 + rng.next(3), 7, 0x10 + 20 + rng.next(30), 8, 0x40 + rng.next(128))
    elif role == "arp":
        for row in range(0, ROWS, 4):
            put(row, 61 + root, 8, 0, 0, [0x37, 0x47, 0x38, 0x59][variant % 4])
            put(row + 2, 0, 0, 0x70 + 2, 0x19, 0x02)  # volume column slide, panning slide
    return cells


ROLES16 = ["bass", "kick", "snare", "hat", "pad", "pad", "pad", "lead",
           "lead", "pluck", "pluck", "arp", "arp", "hat", "pad", "bass"]


def roles_for(channels):
    roles = []
    while len(roles) < channels:
        roles.extend(ROLES16)
    return roles[:channels]


def pack_cell(cell):
    note, instrument, volume, effect, param = cell
    fields = [note, instrument, volume, effect, param]
    if all(fields):
        return bytes(fields)
    mask = 0x80
    data = bytearray()
    for bit, value in enumerate(fields):
        if value:
            mask |= 1 << bit
            data.append(value)
    return bytes([mask]) + bytes(data)


def pattern_bytes(channels, pattern, seed):
    roles = roles_for(channels)
    columns = []
    for channel, role in enumerate(roles):
        rng = Lcg(seed * 1000 + pattern * 100 + channel)
        columns.append(role_cells(role, channel // len(ROLES16) * 2 + channel % 3, pattern, rng))
    if pattern == 0:
        # Global volume by channel count, so that 32 channels do not clip more than 16.
        note, instrument, volume, _, _ = columns[0][0]
        columns[0][0] = (note, instrument, volume, 16, 48 * 16 // channels)
    data = bytearray()
    for row in range(ROWS):
        for channel in range(channels):
            data += pack_cell(columns[channel][row])
    return struct.pack("<IBHH", 9, 0, ROWS, len(data)) + bytes(data)


# ---- instruments

def delta_code(frames, sixteen):
    out = bytearray()
    previous = 0
    for value in frames:
        if sixteen:
            value = clamp(value, -32768, 32767)
            out += struct.pack("<h", ((value - previous + 32768) & 0xFFFF) - 32768)
        else:
            value = clamp(value, -128, 127)
            out += struct.pack("<b", ((value - previous + 128) & 0xFF) - 128)
        previous = value
    return bytes(out)


def envelope_bytes(points):
    data = bytearray()
    for x, y in (points or [])[:12]:
        data += struct.pack("<HH", x, y)
    return bytes(data) + bytes(48 - len(data))


def instrument_bytes(definition):
    maker, volume_points, sustain, fadeout, vibrato, panning_points = definition
    frames, sixteen, loop, loop_start, loop_length, volume, relative = maker()
    width = 2 if sixteen else 1
    header = bytearray()
    header += struct.pack("<I", 263)
    header += bytes(22) + bytes([0]) + struct.pack("<H", 1)
    header += struct.pack("<I", 40)
    header += bytes(96)  # every note plays sample 0
    header += envelope_bytes(volume_points) + envelope_bytes(panning_points)
    volume_flags = (1 | 2) if volume_points else 0
    panning_flags = 1 if panning_points else 0
    header += bytes([len(volume_points or []), len(panning_points or []), sustain, 0, 0, 0, 0, 0,
                     volume_flags, panning_flags]) + bytes(vibrato)
    header += struct.pack("<H", fadeout)
    header += bytes(263 - len(header))
    loop_bits = {0: 0, 1: 1, 2: 2}[loop]
    sample_header = struct.pack("<IIIBbBBb", len(frames) * width, loop_start * width,
                                loop_length * width, volume, 0, loop_bits | (16 if sixteen else 0),
                                128, relative) + bytes(1) + bytes(22)
    return bytes(header) + sample_header + delta_code(frames, sixteen)


def module_bytes(channels, seed):
    header = bytearray(b"Extended Module: ")
    header += b"bench%-15d" % channels
    header += b"\x1a" + b"quietLanterns bench ".ljust(20)[:20] + struct.pack("<H", 0x0104)
    header += struct.pack("<IHHHHHHHH", 276, PATTERNS, 0, channels, PATTERNS, len(INSTRUMENTS),
                          1, SPEED, BPM)
    header += bytes(range(PATTERNS)) + bytes(256 - PATTERNS)
    data = bytes(header)
    for pattern in range(PATTERNS):
        data += pattern_bytes(channels, pattern, seed)
    for definition in INSTRUMENTS:
        data += instrument_bytes(definition)
    return data


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_bench_modules.py DIRECTORY\n")
        return 2
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for channels in (16, 32):
        with open(os.path.join(directory, "bench%d.xm" % channels), "wb") as file:
            file.write(module_bytes(channels, channels))
    return 0


if __name__ == "__main__":
    sys.exit(main())
