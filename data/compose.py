#!/usr/bin/env python3
"""Composes "quietLanterns" and writes it as an XM module (data/quietlanterns.xm).

Provides: the two synthesised instruments, the one 64-row pattern written as readable tracks
(one row per line, notes by name), and the XM writer. Depends on: the Python 3 standard
library only.

Usage: python3 data/compose.py [-o OUTPUT.xm] [--show]   (--show prints the pattern)

The output is the same byte for byte on every machine: noise comes from an integer generator
and every waveform is computed with the basic float operations (sine and decay by series,
never the platform's libm), then rounded explicitly.
"""

import argparse
import os
import struct
import sys

# ---------------------------------------------------------------------------------------------
# Song facts. The module is one pattern played twice per order list and looped for ever.

CHANNELS = 16
ROWS = 64
SPEED = 6            # ticks per row: a row is a sixteenth note
BPM = 134
MODULE_NAME = "quietLanterns"
TRACKER_NAME = "qL data/compose.py"

PAD_LOOP_FRAMES = 2048   # the tone's loop: 64 cycles of 32 frames
PAD_CYCLE_FRAMES = 32    # one cycle at 8363 Hz sounds C4 at pattern note C-4
PLUCK_FRAMES = 3000      # the one-shot: thump, click and noise, decaying to silence

# ---------------------------------------------------------------------------------------------
# Deterministic arithmetic.

PI = 3.141592653589793
TWO_PI = 6.283185307179586


def det_sin(x):
    """Sine from range reduction and a fixed Taylor series: the same bits everywhere."""
    turns = int(x / TWO_PI)
    r = x - turns * TWO_PI
    if r > PI:
        r -= TWO_PI
    elif r < -PI:
        r += TWO_PI
    # Fold into [-pi/2, pi/2], where the series below is accurate to about 1e-9.
    if r > PI / 2:
        r = PI - r
    elif r < -PI / 2:
        r = -PI - r
    r2 = r * r
    term = r
    total = r
    for k in range(1, 8):
        term = -term * r2 / ((2 * k) * (2 * k + 1))
        total += term
    return total


def det_exp_neg(x):
    """exp(-x) for 0 <= x <= 1 by a fixed series: used only for per-frame decay factors."""
    term = 1.0
    total = 1.0
    for k in range(1, 16):
        term = -term * x / k
        total += term
    return total


def round_half_away(x):
    """Rounds halves away from zero, explicitly: no rounding-mode or formatting quirk enters."""
    n = int(x)
    if x >= 0:
        return n + 1 if x - n >= 0.5 else n
    return n - 1 if n - x >= 0.5 else n


class Lcg:
    """32-bit linear congruential generator (Numerical Recipes constants)."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next_unit(self):
        """Next value in [-1, 1)."""
        self.state = (1664525 * self.state + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / 8388608.0 - 1.0


# ---------------------------------------------------------------------------------------------
# Instrument 1: the lantern tone. A soft saw-like stack of harmonics of a 32-frame cycle, with
# each upper harmonic joined by two partials one loop-cycle above and below it. Those beat once
# per loop pass, so the loop itself shimmers (a slow ensemble glow) yet stays exactly periodic.

def synth_pad():
    rng = Lcg(0x1A77E2)
    cycles = PAD_LOOP_FRAMES // PAD_CYCLE_FRAMES
    partials = []  # (cycles per loop, amplitude, phase)
    for h in range(1, 13):
        # A saw's 1/h, leaned further down towards the top so the tone stays warm.
        amplitude = 1.0 / h
        if h > 4:
            amplitude *= 1.0 - (h - 4) / 10.0
        partials.append((h * cycles, amplitude, 0.0))
        if h >= 2:
            ensemble = amplitude * 0.32
            partials.append((h * cycles + 1, ensemble, (rng.next_unit() + 1.0) * PI))
            partials.append((h * cycles - 1, ensemble, (rng.next_unit() + 1.0) * PI))
    wave = []
    for t in range(PAD_LOOP_FRAMES):
        value = 0.0
        for k, amplitude, phase in partials:
            # Integer reduction first: the argument stays within one turn plus the phase.
            value += amplitude * det_sin(TWO_PI * ((k * t) % PAD_LOOP_FRAMES) / PAD_LOOP_FRAMES + phase)
        wave.append(value)
    peak = max(abs(v) for v in wave)
    return [round_half_away(v * 31000.0 / peak) for v in wave]


# ---------------------------------------------------------------------------------------------
# Instrument 2: the one-shot. A sine that falls from three times its pitch onto a 16-frame
# cycle, with a little second harmonic, a two-stage decay and a high-passed noise burst. The
# short cycle, an octave down by the relative note, makes every note last twice as long for the
# same bytes. Low notes make a kick, middle notes a wooden knock, the octaves above a lantern-like
# pluck, and the highest notes, cut short, a tick.

PLUCK_CYCLE_FRAMES = 16
PLUCK_RELATIVE_NOTE = -12


def synth_pluck():
    rng = Lcg(0x5EED0B)
    glide_decay = det_exp_neg(1.0 / 40.0)
    fast_decay = det_exp_neg(1.0 / 200.0)
    slow_decay = det_exp_neg(1.0 / 1400.0)
    noise_decay = det_exp_neg(1.0 / 60.0)
    glide = 2.0
    fast = 1.0
    slow = 1.0
    noise_level = 1.0
    phase = 0.0
    previous_noise = 0.0
    fade_frames = 400
    wave = []
    for t in range(PLUCK_FRAMES):
        phase += (1.0 + glide) / PLUCK_CYCLE_FRAMES
        glide *= glide_decay
        tone = det_sin(TWO_PI * phase) + 0.22 * det_sin(2.0 * TWO_PI * phase)
        attack = 1.0 if t >= 4 else (t + 1) / 5.0
        body = attack * (0.45 * fast + 0.55 * slow) * tone
        white = rng.next_unit()
        noise = 0.3 * noise_level * (white - previous_noise)
        previous_noise = white
        value = body + noise
        if t >= PLUCK_FRAMES - fade_frames:
            value *= (PLUCK_FRAMES - t) / fade_frames
        wave.append(value)
        fast *= fast_decay
        slow *= slow_decay
        noise_level *= noise_decay
    peak = max(abs(v) for v in wave)
    return [max(-128, min(127, round_half_away(v * 126.0 / peak))) for v in wave]


# ---------------------------------------------------------------------------------------------
# Notation. A track is one channel; each line is a row:
#     ROW  NOTE  INSTRUMENT  VOLUME  EFFECT     # comment
# NOTE: C-4, F#5 ... (C-4 sounds middle C), "===" key off, "..." none.
# INSTRUMENT: 1 or 2, "." none.
# VOLUME: vNN set volume (decimal 0..64), uN / dN slide up / down per tick, fuN / fdN fine
#   slide up / down once, pN panning N x 16 (hex digit), gN tone portamento, "." none.
# EFFECT: three characters as a tracker shows them, e.g. 452 (vibrato speed 5 depth 2),
#   30C (tone portamento), 047 (arpeggio), 8A0 (panning), EC1 (note cut), L04 (envelope
#   position), A01 (volume slide); "." none.

NOTE_NAMES = {"C-": 0, "C#": 1, "D-": 2, "D#": 3, "E-": 4, "F-": 5, "F#": 6, "G-": 7,
              "G#": 8, "A-": 9, "A#": 10, "B-": 11}
EFFECT_LETTERS = {"G": 16, "H": 17, "K": 20, "L": 21, "P": 25, "R": 27, "T": 29, "X": 33}


def parse_note(token):
    if token == "...":
        return 0
    if token == "===":
        return 97
    semitone = NOTE_NAMES[token[:2]]
    octave = int(token[2])
    note = octave * 12 + semitone + 1
    if not 1 <= note <= 96:
        raise ValueError("note out of range: " + token)
    return note


def note_name(note):
    if note == 0:
        return "..."
    if note == 97:
        return "==="
    n = note - 1
    for name, semitone in NOTE_NAMES.items():
        if semitone == n % 12:
            return "%s%d" % (name, n // 12)
    raise ValueError(note)


def parse_volume(token):
    if token == ".":
        return 0
    if token.startswith("v"):
        value = int(token[1:])
        if not 0 <= value <= 64:
            raise ValueError("volume out of range: " + token)
        return 0x10 + value
    prefixes = (("fu", 0x90), ("fd", 0x80), ("u", 0x70), ("d", 0x60), ("p", 0xC0), ("g", 0xF0))
    for prefix, base in prefixes:
        if token.startswith(prefix):
            return base + int(token[len(prefix):], 16)
    raise ValueError("bad volume column: " + token)


def parse_effect(token):
    if token == ".":
        return 0, 0
    if len(token) != 3:
        raise ValueError("bad effect: " + token)
    letter = token[0]
    number = EFFECT_LETTERS[letter] if letter in EFFECT_LETTERS else int(letter, 16)
    return number, int(token[1:], 16)


def parse_track(text):
    """Returns {row: [note, instrument, volume, effect, param]}."""
    cells = {}
    for raw in text.strip().splitlines():
        # A comment is a "#" that starts a word; the "#" inside C#4 is part of the note.
        line = []
        for word in raw.split():
            if word.startswith("#"):
                break
            line.append(word)
        if not line:
            continue
        if len(line) != 5:
            raise ValueError("a row needs five columns: " + raw)
        row = int(line[0])
        if not 0 <= row < ROWS or row in cells:
            raise ValueError("bad or repeated row: " + raw)
        effect, param = parse_effect(line[4])
        instrument = 0 if line[2] == "." else int(line[2])
        cells[row] = [parse_note(line[1]), instrument, parse_volume(line[3]), effect, param]
    return cells


def echo(cells, delay_rows, volume_scale, pan):
    """A delayed, quieter copy of a track at another panning; wraps round the pattern, so the
    echo of the last rows sounds at the start of the next pass."""
    copy = {}
    for row, (note, instrument, volume, effect, param) in cells.items():
        if 0x10 <= volume <= 0x50:
            volume = 0x10 + max(1, round_half_away((volume - 0x10) * volume_scale))
        else:
            volume = 0  # slides and panning of the original stay with the original
        if instrument:
            # A new instrument resets the channel's panning: place the echo again.
            effect, param = 8, pan
        elif effect not in (3, 4):
            effect, param = 0, 0
        if note or instrument or volume or effect:
            copy[(row + delay_rows) % ROWS] = [note, instrument, volume, effect, param]
    return copy


# ---------------------------------------------------------------------------------------------
# The music. D major, four bars of sixteenths: Gmaj9 | A(add9) | F#m7 | Bm9, then round again.
# The last bar leans back into the first, so the loop has no seam.

BASS = """
00 G-2 1 v55 L04   # root; the envelope starts part-way up its attack: a rounder pluck
04 ... . fd3 .
06 G-2 . v46 .     # same note again without the instrument: legato, the envelope runs on
10 D-3 . v50 .
13 ... . fd2 .
14 A-2 . v43 .
16 A-2 1 v55 L04
20 ... . fd3 .
22 A-2 . v46 .
26 E-3 . v50 .
28 A-2 . v43 .
30 G#2 . v46 .     # chromatic step down into F#
32 F#2 1 v55 L04
36 ... . fd3 .
38 F#2 . v46 .
42 C#3 . v50 .
45 ... . fd2 .
46 E-3 . v43 .
48 B-1 1 v58 L04
52 ... . fd3 .
54 B-1 . v48 .
58 F#2 . v50 .
60 A-2 . v46 .
62 G-2 . . 308     # glide down onto the root that opens the next pass
"""

# Two groups of pad voices take turns, one bar each, so every chord swells in while the last
# one is released and fades: no gap at the chord changes nor at the loop point.
PAD_A = [
    ("""
00 B-3 1 v21 840
02 ... . fu4 .
04 ... . fu4 .
06 ... . fu3 .
08 ... . fu2 .
12 ... . fd2 .
16 === . . .
32 C#4 1 v21 840
34 ... . fu4 .
36 ... . fu4 .
38 ... . fu3 .
40 ... . fu2 .
44 ... . fd2 .
48 === . . .
"""),
    ("""
00 F#4 1 v19 8A0
02 ... . fu3 .
04 ... . fu4 .
06 ... . fu3 .
08 ... . fu3 .
12 ... . fd2 .
16 === . . .
32 E-4 1 v19 8A0
34 ... . fu3 .
36 ... . fu4 .
38 ... . fu3 .
40 ... . fu3 .
44 ... . fd2 .
48 === . . .
"""),
    ("""
00 A-4 1 v14 8E0
02 ... . fu3 .
04 ... . fu3 .
06 ... . fu3 .
08 ... . fu3 .
12 ... . fd2 .
16 === . . .
32 A-4 1 v14 8E0
34 ... . fu3 .
36 ... . fu3 .
38 ... . fu3 .
40 ... . fu3 .
44 ... . fd2 .
48 === . . .
"""),
]

PAD_B = [
    ("""
00 === . . .
16 C#4 1 v21 8C0
18 ... . fu4 .
20 ... . fu4 .
22 ... . fu3 .
24 ... . fu2 .
28 ... . fd2 .
32 === . . .
48 D-4 1 v21 8C0
50 ... . fu4 .
52 ... . fu4 .
54 ... . fu3 .
56 ... . fu2 .
60 ... . fd2 .
"""),
    ("""
00 === . . .
16 E-4 1 v19 860
18 ... . fu3 .
20 ... . fu4 .
22 ... . fu3 .
24 ... . fu3 .
28 ... . fd2 .
32 === . . .
48 F#4 1 v19 860
50 ... . fu3 .
52 ... . fu4 .
54 ... . fu3 .
56 ... . fu3 .
60 ... . fd2 .
"""),
    ("""
00 === . . .
16 B-4 1 v14 820
18 ... . fu3 .
20 ... . fu3 .
22 ... . fu3 .
24 ... . fu3 .
28 ... . fd2 .
32 === . . .
48 A-4 1 v14 820
50 ... . fu3 .
52 ... . fu3 .
54 ... . fu3 .
56 ... . fu3 .
60 ... . fd2 .
"""),
]

# The lead: long notes that sing with vibrato, legato steps (notes without the instrument keep
# the envelope) and two glides by tone portamento.
MELODY = """
00 F#5 1 v57 .
03 ... . . 452
04 ... . . 400
05 ... . . 400
06 E-5 . v51 .
08 D-5 . v54 .
10 ... . . 452
11 ... . . 400
12 ... . . 400
13 ... . . 400
14 A-4 . v48 .
16 B-4 . v54 .
18 ... . . 442
20 C#5 . v51 .
22 E-5 . . 30A     # glide up
23 ... . . 300
24 ... . . 452
25 ... . . 400
26 ... . . 400
27 ... . . 400
28 ... . . 400
29 ... . . 400
30 F#5 . v51 .
32 E-5 . v57 .
34 ... . . 452
35 ... . . 400
36 ... . . 400
37 ... . . 400
38 C#5 . v48 .
40 A-4 . v54 .
42 ... . . 442
43 ... . . 400
44 ... . . 400
45 ... . . 400
46 C#5 . v51 .
48 D-5 . v57 .
50 ... . . 452
51 ... . . 400
52 C#5 . v51 .
54 B-4 . v54 .
56 ... . . 452
57 ... . . 400
58 ... . . 400
59 ... . . 400
60 A-4 . v48 .
62 F#5 . . 30F     # rise onto the first note of the next pass, landing on its downbeat
63 ... . . 300
"""

# Lantern plucks: the chord broken in eighths, accents on the beats.
PLUCKS = """
00 G-5 2 v63 8B0
02 B-5 . v44 .
04 D-6 . v56 .
06 F#6 . v41 .
08 A-6 . v56 .
10 F#6 . v41 .
12 D-6 . v52 .
14 B-5 . v41 .
16 A-5 . v63 .
18 C#6 . v44 .
20 E-6 . v56 .
22 A-6 . v41 .
24 B-6 . v56 .
26 A-6 . v41 .
28 E-6 . v52 .
30 C#6 . v41 .
32 F#5 . v63 .
34 A-5 . v44 .
36 C#6 . v56 .
38 E-6 . v41 .
40 F#6 . v56 .
42 E-6 . v41 .
44 C#6 . v52 .
46 A-5 . v41 .
48 B-5 . v63 .
50 D-6 . v44 .
52 F#6 . v56 .
54 A-6 . v41 .
56 C#7 . v56 .
58 A-6 . v41 .
60 F#6 . v52 .
62 C#6 . v41 .
"""

# A soft half-time pulse: kick on one and on the and of three, a knock on three, ticks between.
KICK = """
00 A-1 2 v48 .     # each hit is stopped by volume 0 rather than a key-off, which would
                   # keep the channel released and the next hit without instrument silent
03 ... . v0 .
10 A-1 . v40 .
13 ... . v0 .
16 A-1 . v48 .
19 ... . v0 .
26 A-1 . v40 .
29 ... . v0 .
32 A-1 . v48 .
35 ... . v0 .
42 A-1 . v40 .
45 ... . v0 .
48 A-1 . v48 .
51 ... . v0 .
58 A-1 . v40 .
61 ... . v0 .
"""

KNOCK = """
08 E-4 2 v45 850
10 ... . v0 .
24 E-4 . v45 .
26 ... . v0 .
40 E-4 . v45 .
42 ... . v0 .
56 E-4 . v45 .
58 ... . v0 .
62 E-4 . v24 .    # a ghost note leads into the next pass
63 ... . v0 .
"""

TICKS = """
02 C-7 2 v40 8A0
03 ... . . EC1
06 C-7 . v48 EC1
10 C-7 . v40 EC1
14 C-7 . v48 EC1
15 C-7 . v20 EC1
18 C-7 . v40 EC1
22 C-7 . v48 EC1
26 C-7 . v40 EC1
30 C-7 . v48 EC1
31 C-7 . v20 EC1
34 C-7 . v40 EC1
38 C-7 . v48 EC1
42 C-7 . v40 EC1
46 C-7 . v48 EC1
47 C-7 . v20 EC1
50 C-7 . v40 EC1
54 C-7 . v48 EC1
58 C-7 . v40 EC1
60 C-7 . v28 EC1
61 C-7 . v24 EC1
62 C-7 . v32 EC1
63 C-7 . v24 EC1
"""

# High shimmer over the second and fourth chords: the tone broken by the arpeggio effect,
# breathing in and out with volume slides.
SHIMMER = """
16 A-5 1 v13 838     # placed left first; the arpeggio starts on the next row
17 ... . u1 047
18 ... . u1 047
19 ... . . 047
20 ... . . 047
21 ... . d1 047
22 ... . d1 047
23 ... . d1 047
24 === . . .
48 B-5 1 v13 838
49 ... . u1 037
50 ... . u1 037
51 ... . . 037
52 ... . . 037
53 ... . d1 037
54 ... . d1 037
55 ... . d1 037
56 === . . .
"""

MELODY_PAN = 0x90
MELODY_ECHO_PAN = 0x48
MELODY_ECHO2_PAN = 0xD0
PLUCK_ECHO_PAN = 0x40


def compose():
    """The pattern as CHANNELS tracks of {row: cell}."""
    melody = parse_track(MELODY)
    for cell in melody.values():
        if cell[1]:
            cell[3], cell[4] = 8, MELODY_PAN
    plucks = parse_track(PLUCKS)
    shimmer = parse_track(SHIMMER)
    tracks = [
        parse_track(BASS),
        parse_track(PAD_A[0]), parse_track(PAD_A[1]), parse_track(PAD_A[2]),
        parse_track(PAD_B[0]), parse_track(PAD_B[1]), parse_track(PAD_B[2]),
        melody,
        echo(melody, 3, 0.45, MELODY_ECHO_PAN),
        plucks,
        echo(plucks, 3, 0.5, PLUCK_ECHO_PAN),
        parse_track(KICK),
        parse_track(KNOCK),
        parse_track(TICKS),
        shimmer,
        echo(melody, 6, 0.22, MELODY_ECHO2_PAN),
    ]
    assert len(tracks) == CHANNELS
    return tracks


# ---------------------------------------------------------------------------------------------
# XM writer.

def pack_pattern(tracks):
    out = bytearray()
    for row in range(ROWS):
        for track in tracks:
            cell = track.get(row, [0, 0, 0, 0, 0])
            present = [value != 0 for value in cell]
            if all(present):
                out += bytes(cell)
                continue
            mask = 0x80
            for bit, flag in enumerate(present):
                if flag:
                    mask |= 1 << bit
            out.append(mask)
            out += bytes(value for value in cell if value != 0)
    return bytes(out)


def fixed_text(text, size):
    raw = text.encode("ascii")
    if len(raw) > size:
        raise ValueError("text too long: " + text)
    return raw + b"\0" * (size - len(raw))


def delta_encode(frames, bits):
    mask = (1 << bits) - 1
    out = bytearray()
    previous = 0
    for value in frames:
        delta = (value - previous) & mask
        previous = value
        out += struct.pack("<H", delta) if bits == 16 else bytes([delta])
    return bytes(out)


def instrument_block(name, envelope, sustain, vibrato, fadeout, sample):
    """One instrument with one sample. envelope: [(tick, value)] or [] for none;
    vibrato: (type, sweep, depth, rate); sample: dict of the sample header and frames."""
    header = bytearray()
    header += struct.pack("<I", 263)
    header += fixed_text(name, 22)
    header += bytes([0])
    header += struct.pack("<H", 1)
    header += struct.pack("<I", 40)
    header += bytes(96)  # every note plays sample 0
    points = bytearray()
    for tick, value in envelope:
        points += struct.pack("<HH", tick, value)
    header += points + bytes(48 - len(points))
    header += bytes(48)  # no panning envelope
    volume_type = 0
    if envelope:
        volume_type = 1 | (2 if sustain is not None else 0)
    header += bytes([len(envelope), 0, sustain or 0, 0, 0, 0, 0, 0, volume_type, 0])
    header += bytes(vibrato)
    header += struct.pack("<H", fadeout)
    header += bytes(263 - len(header))
    bits = sample["bits"]
    frames = sample["frames"]
    byte_length = len(frames) * bits // 8
    loop_start = sample["loop_start"] * bits // 8
    loop_length = sample["loop_length"] * bits // 8
    loop_type = 1 if loop_length else 0
    sample_type = loop_type | (0x10 if bits == 16 else 0)
    header += struct.pack("<III", byte_length, loop_start, loop_length)
    header += struct.pack("<BbBBbB", sample["volume"], sample["finetune"], sample_type,
                          sample["panning"], sample["relative_note"], 0)
    header += fixed_text(sample["name"], 22)
    return bytes(header) + delta_encode(frames, bits)


# Soft attack over a few ticks, a gentle settle onto the sustain level, and a long release
# after the key-off (helped by the fade-out), so released pads melt into the next chord.
PAD_ENVELOPE = [(0, 0), (3, 36), (10, 64), (40, 50), (130, 0)]
PAD_SUSTAIN_POINT = 3
PAD_VIBRATO = (0, 28, 3, 18)   # sine, sweeping in over 28 ticks, about 4 cents, about 3.8 Hz
PAD_FADEOUT = 0x180


def build_module():
    tracks = compose()
    pattern_data = pack_pattern(tracks)
    out = bytearray()
    out += b"Extended Module: "
    out += fixed_text(MODULE_NAME, 20)
    out += b"\x1a"
    out += fixed_text(TRACKER_NAME, 20)
    out += struct.pack("<H", 0x0104)
    out += struct.pack("<I", 276)
    out += struct.pack("<HHHHHHHH", 2, 0, CHANNELS, 1, 2, 1, SPEED, BPM)
    out += bytes([0, 0]) + bytes(254)
    out += struct.pack("<IBHH", 9, 0, ROWS, len(pattern_data))
    out += pattern_data
    pad = synth_pad()
    out += instrument_block(
        "lantern tone", PAD_ENVELOPE, PAD_SUSTAIN_POINT, PAD_VIBRATO, PAD_FADEOUT,
        {"bits": 16, "frames": pad, "loop_start": 0, "loop_length": len(pad), "volume": 40,
         "finetune": 0, "panning": 128, "relative_note": 0, "name": "glow"})
    pluck = synth_pluck()
    out += instrument_block(
        "lantern pluck", [], None, (0, 0, 0, 0), 0,
        {"bits": 8, "frames": pluck, "loop_start": 0, "loop_length": 0, "volume": 40,
         "finetune": 0, "panning": 128, "relative_note": PLUCK_RELATIVE_NOTE, "name": "thump"})
    return bytes(out)


def print_pattern(tracks, stream):
    """The pattern as a tracker would show it, for reading the composed result."""
    for row in range(ROWS):
        parts = []
        for track in tracks:
            note, instrument, volume, effect, param = track.get(row, [0, 0, 0, 0, 0])
            parts.append("%s %s %s %s" % (
                note_name(note), "%02d" % instrument if instrument else "..",
                "%02X" % volume if volume else "..",
                "%02X%02X" % (effect, param) if effect or param else "...."))
        stream.write("%02d | %s\n" % (row, " | ".join(parts)))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Writes the quietLanterns XM module.")
    parser.add_argument("-o", "--output", default=os.path.join(here, "quietlanterns.xm"))
    parser.add_argument("--show", action="store_true", help="print the pattern as well")
    args = parser.parse_args()
    module = build_module()
    with open(args.output, "wb") as f:
        f.write(module)
    if args.show:
        print_pattern(compose(), sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main())
