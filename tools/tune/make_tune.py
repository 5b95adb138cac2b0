#!/usr/bin/python3
"""Composes, synthesises and writes the intro's tune, assets/IDM_MUSIC.xm.

The tune is an XM module (format 1.04, linear frequencies, 16 channels, 17 patterns, 12
instruments, 25 order positions restarting at 4, speed 5, tempo 125). Every sample is
synthesised here from sines, band-limited single cycles and seeded noise; every note is
written out below. Running the script again rebuilds the file byte for byte.

Usage: tools/tune/make_tune.py [--out FILE] [--gain G] [--check]
"""

import argparse
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, '..', '..', 'assets', 'IDM_MUSIC.xm')

CHANNELS = 16
ROWS = 64
SPEED = 5
TEMPO = 125
BASE_RATE = 8363.0  # C-4 of a sample without relative note and finetune

# ---------------------------------------------------------------------------------------------
# Notes and chords
# ---------------------------------------------------------------------------------------------

PITCH_CLASS = {'C': 0, 'C#': 1, 'D': 2, 'D#': 3, 'E': 4, 'F': 5, 'F#': 6, 'G': 7, 'G#': 8,
               'A': 9, 'A#': 10, 'B': 11}
KEY_OFF = 97


def note(name):
    """'A4' -> XM note number (1 is C-0, 49 is C-4)."""
    octave = int(name[-1])
    return 1 + 12 * octave + PITCH_CLASS[name[:-1]]


# Each chord: arpeggio root, 0xy parameter, bass root, pad voicing (low, middle, high).
CHORDS = {
    'Am': ('A4', 0x37, 'A1', ('A3', 'C4', 'E4')),
    'F':  ('F4', 0x47, 'F1', ('A3', 'C4', 'F4')),
    'C':  ('C5', 0x47, 'C2', ('G3', 'C4', 'E4')),
    'G':  ('G4', 0x47, 'G1', ('G3', 'B3', 'D4')),
    'Dm': ('D5', 0x37, 'D2', ('A3', 'D4', 'F4')),
    'E':  ('E4', 0x47, 'E1', ('G#3', 'B3', 'E4')),
    'Em': ('E4', 0x37, 'E1', ('G3', 'B3', 'E4')),
}

PROG_A = ['Am', 'F', 'C', 'G']         # the theme: i VI III VII
PROG_B = ['Dm', 'F', 'G', 'E']         # answer, ends on the dominant
PROG_R = ['Dm', 'F', 'E', 'Am']        # answer that resolves to the tonic
PROG_BRIDGE1 = ['F', 'G', 'Em', 'Am']
PROG_BRIDGE2 = ['F', 'G', 'C', 'E']
PROG_FILL = ['F', 'E']

# ---------------------------------------------------------------------------------------------
# Melodies: (note or None for a rest, length in rows). A leading '~' slides into the note
# with tone portamento instead of striking it.
# ---------------------------------------------------------------------------------------------

def phrase(text):
    events = []
    for token in text.split():
        name, length = token.split(':')
        events.append((None if name == 'r' else name, int(length)))
    return events


LEAD_A = phrase('A4:3 C5:3 E5:4 D5:2 C5:2 D5:2 '
                'C5:3 A4:3 F5:4 E5:2 D5:2 C5:2 '
                'E5:3 G5:3 E5:4 D5:2 C5:2 E5:2 '
                'D5:6 r:2 B4:2 D5:2 ~G5:4')
LEAD_B = phrase('A5:3 F5:3 D5:4 E5:2 F5:2 E5:2 '
                'C5:3 F5:3 A5:4 G5:2 F5:2 G5:2 '
                'D5:3 G5:3 B5:4 A5:2 G5:2 F5:2 '
                'G#5:4 B5:2 G#5:2 E5:6 D5:2')
LEAD_R = phrase('A5:3 F5:3 D5:4 E5:2 F5:2 E5:2 '
                'C5:3 F5:3 A5:4 G5:2 F5:2 G5:2 '
                'G#5:4 B5:4 E5:4 D5:2 B5:2 '
                '~A5:12 r:4')
LEAD_BRIDGE1 = phrase('A4:2 C5:2 F5:4 E5:2 F5:2 A5:4 '
                      'G5:4 F5:2 E5:2 D5:4 B4:4 '
                      'E5:2 G5:2 B5:4 A5:2 G5:2 E5:4 '
                      'A5:10 r:2 C6:2 B5:2')
LEAD_BRIDGE2 = phrase('A5:4 G5:2 F5:2 C5:4 F5:4 '
                      'G5:4 A5:2 B5:2 D6:4 B5:4 '
                      'C6:6 B5:2 G5:4 E5:4 '
                      'B5:6 A5:2 G#5:4 E5:4')
LEAD_BREAK1 = phrase('E5:8 ~A5:8 A5:8 G5:4 F5:4 E5:8 ~G5:8 D5:12 r:4')
LEAD_BREAK2 = phrase('F5:8 ~A5:8 C6:8 A5:4 F5:4 D6:8 B5:8 B5:4 G#5:4 E5:4 r:4')

COUNTER_A = phrase('E4:8 C4:8 A3:8 C4:8 E4:8 G4:8 D4:8 B3:8')
COUNTER_R = phrase('F4:8 A4:8 A4:8 C5:8 B4:8 G#4:8 A4:16')
COUNTER_B = phrase('A4:8 F4:8 B4:8 G4:8 G4:8 B4:8 C5:8 A4:8')
COUNTER_B2 = phrase('A4:8 C5:8 B4:8 D5:8 E5:8 C5:8 B4:8 G#4:8')

# Bass rhythms per bar: R root, O octave, F fifth, '.' nothing.
BASS_GROOVE = 'R.ROR.O.R.ROR.OF'
BASS_PULSE = 'R...R...R...R...'
BASS_LONG = 'R.......O.......'
BASS_CLIMAX = 'RRORR.ORRRORR.OF'

# ---------------------------------------------------------------------------------------------
# Channels
# ---------------------------------------------------------------------------------------------

CH_KICK, CH_SNARE, CH_HAT, CH_CRASH, CH_TOM, CH_BASS, CH_ARP, CH_ARP_ECHO, CH_LEAD, \
    CH_LEAD_ECHO, CH_COUNTER, CH_PAD1, CH_PAD2, CH_PAD3, CH_RISER, CH_SPARKLE = range(16)
CH_PADS = (CH_PAD1, CH_PAD2, CH_PAD3)
PAD_PANS = (0x50, 0x80, 0xB0)

# Instrument numbers (1-based, as in the pattern cells).
I_KICK, I_SNARE, I_HAT, I_OPENHAT, I_CRASH, I_TOM, I_BASS, I_PLUCK, I_LEAD, I_PAD, I_SOFT, \
    I_RISER = range(1, 13)

# Pattern effects
FX_ARP, FX_PORTA_UP, FX_PORTA_DOWN, FX_TONE_PORTA, FX_VIBRATO = 0x0, 0x1, 0x2, 0x3, 0x4
FX_PAN, FX_VOLSLIDE, FX_BREAK, FX_EXTENDED = 0x8, 0xA, 0xD, 0xE


# The mixing desk: a note's velocity (0..64, as written in the parts below) times its
# instrument's level times the overall gain gives the volume-column value; a note written
# without velocity plays at the sample's default volume, which is 64 times the same factors.
MIX = {I_KICK: 0.65, I_SNARE: 0.85, I_HAT: 0.75, I_OPENHAT: 0.72, I_CRASH: 1.25, I_TOM: 0.44,
       I_BASS: 0.8, I_PLUCK: 1.5, I_LEAD: 1.0, I_PAD: 1.05, I_SOFT: 1.1, I_RISER: 0.7}
GAIN = [0.98]


def level_of(ins, velocity):
    return max(0, min(64, int(round(velocity * MIX[ins] * GAIN[0]))))


def vol(v):
    """Volume-column 'set volume' command for a velocity; scaled by the mix in put()."""
    return 0x10 + max(0, min(64, int(round(v))))


def pan_col(p):
    """Volume-column 'set panning' command (p in 0..255)."""
    return 0xC0 + (p >> 4)


class Pattern:
    def __init__(self, rows=ROWS):
        self.rows = rows
        self.cells = [[[0, 0, 0, 0, 0] for _ in range(CHANNELS)] for _ in range(rows)]

    def put(self, row, ch, n=None, ins=None, v=None, fx=None, param=None):
        if not 0 <= row < self.rows:
            return
        cell = self.cells[row][ch]
        if v is not None and 0x10 <= v <= 0x50 and (ins or cell[1]):
            v = 0x10 + level_of(ins or cell[1], v - 0x10)
        if n is not None:
            cell[0] = n
        if ins is not None:
            cell[1] = ins
        if v is not None:
            cell[2] = v
        if fx is not None:
            cell[3] = fx
            cell[4] = param or 0

    def fx_free(self, row, ch):
        return 0 <= row < self.rows and self.cells[row][ch][3] == 0 and \
            self.cells[row][ch][4] == 0


# ---------------------------------------------------------------------------------------------
# Parts
# ---------------------------------------------------------------------------------------------

HUMANISE = random.Random(0x1987)  # fixed seed: the same small velocity swings on every run


def drums(p, bars, kick=True, snare=True, hats='16', open_hats=True, level=1.0, first_bar=0):
    """Four on the floor, backbeat with ghost notes, hats in sixteenths with open off-beats;
    each closed hat chokes the open one before it, as they share a channel."""
    for bar in range(first_bar, first_bar + bars):
        base = bar * 16
        for r in range(16):
            row = base + r
            if kick and r % 4 == 0:
                p.put(row, CH_KICK, note('C4'), I_KICK, vol(60 * level))
            if snare and r in (4, 12):
                p.put(row, CH_SNARE, note('C4'), I_SNARE, vol(60 * level))
            elif snare and ((r == 7 and bar % 2) or (r in (14, 15) and bar % 4 == 3)):
                ghost = {7: 16, 14: 22, 15: 30}[r]
                p.put(row, CH_SNARE, note('C4'), I_SNARE, vol(ghost * level))
            if open_hats and r % 4 == 2:
                p.put(row, CH_HAT, note('C4'), I_OPENHAT, vol(64 * level))
            elif hats == '16' or (hats == '8' and r % 2 == 0) or (hats == '4' and r % 4 == 2):
                if level == 1.0 and r % 4 == 0:
                    accent = None
                else:
                    swing = HUMANISE.randint(-4, 4)
                    accent = vol((64 if r % 4 == 0 else (50 if r % 2 == 0 else 38) + swing) * level)
                p.put(row, CH_HAT, note('C4'), I_HAT, accent)


def snare_build(p, start, rows, lo=14, hi=56):
    """Eighths for the first half, sixteenths for the second, rising in volume; the last
    two rows retrigger the snare within the row (E92) for a closing roll."""
    half = rows // 2
    for i in range(rows):
        if i < half and i % 2:
            continue
        level = lo + (hi - lo) * i / max(1, rows - 1)
        p.put(start + i, CH_SNARE, note('C4'), I_SNARE, vol(level))
        if i >= rows - 2:
            p.put(start + i, CH_SNARE, fx=FX_EXTENDED, param=0x92)


def tom_fill(p, start, pattern_notes):
    """Toms falling in pitch (2xx) and walking across the stereo field."""
    for i, (name, pan) in enumerate(pattern_notes):
        if name is None:
            continue
        p.put(start + i, CH_TOM, note(name), I_TOM, pan_col(pan), FX_PORTA_DOWN, 0x0C)


def crash(p, row, level=44):
    p.put(row, CH_CRASH, note('C4'), I_CRASH, vol(level))


def bass(p, chords, rhythm, level=48, first_bar=0):
    for i, name in enumerate(chords):
        root = note(CHORDS[name][2])
        pattern = rhythm if isinstance(rhythm, str) else rhythm[i]
        for r, ch in enumerate(pattern):
            if ch == '.':
                continue
            offset = {'R': 0, 'O': 12, 'F': 7}[ch]
            accent = level if ch == 'R' else level - 8
            p.put((first_bar + i) * 16 + r, CH_BASS, root + offset, I_BASS, vol(accent))


def arps(p, chords, level=36, echo=False, every=2, levels=None, first_bar=0):
    """0xy chord arpeggios on the pluck, with a softer echo three rows later."""
    for i, name in enumerate(chords):
        root, param = note(CHORDS[name][0]), CHORDS[name][1]
        base = (first_bar + i) * 16
        bar_level = levels[i] if levels else level
        for r in range(16):
            row = base + r
            if r % every == 0:
                p.put(row, CH_ARP, root, I_PLUCK, vol(bar_level), FX_ARP, param)
            else:
                p.put(row, CH_ARP, fx=FX_ARP, param=param)
            if echo:
                erow = row + 3
                if erow < p.rows:
                    if r % every == 0:
                        p.put(erow, CH_ARP_ECHO, root + 12, I_SOFT, vol(bar_level * 0.5),
                              FX_ARP, param)
                    else:
                        p.put(erow, CH_ARP_ECHO, fx=FX_ARP, param=param)
    if echo:
        release(p, CH_ARP_ECHO)


def pads(p, chords, level=34, levels=None, release=True, first_bar=0, previous=None):
    """Sustained pad chords; a voice is struck again only where its note changes."""
    last = list(previous) if previous else [None, None, None]
    for i, name in enumerate(chords):
        voicing = CHORDS[name][3]
        row = (first_bar + i) * 16
        bar_level = levels[i] if levels else level
        for k, ch in enumerate(CH_PADS):
            n = note(voicing[k])
            if n != last[k] or levels:
                p.put(row, ch, n, I_PAD, vol(bar_level), FX_PAN, PAD_PANS[k])
                last[k] = n
    if release:
        end = (first_bar + len(chords)) * 16 - 1
        for ch in CH_PADS:
            p.put(end, ch, KEY_OFF)


def melody(p, ch, events, ins, level, start=0, transpose=0, pan=None, vibrato=0x52):
    """Writes a melody; long notes get a delayed vibrato, '~' notes slide in."""
    row = start
    previous = None
    for name, length in events:
        if name is None:
            p.put(row, ch, KEY_OFF)
            row += length
            continue
        slide = name.startswith('~')
        n = note(name.lstrip('~')) + transpose
        if slide and previous is not None:
            distance = abs(n - previous) * 64
            speed = max(1, min(255, -(-distance // (4 * 2 * (SPEED - 1)))))
            p.put(row, ch, n, fx=FX_TONE_PORTA, param=speed)
            p.put(row + 1, ch, fx=FX_TONE_PORTA, param=0)
            first_free = row + 2
        else:
            p.put(row, ch, n, ins, vol(level))
            if pan is not None:
                p.put(row, ch, fx=FX_PAN, param=pan)
            first_free = row + 2
        if length >= 4:
            for r in range(max(first_free, row + 2), row + length):
                p.put(r, ch, fx=FX_VIBRATO, param=vibrato if r == row + 2 else 0)
        previous = n
        row += length
    if row >= p.rows:
        release(p, ch)
    return row


def release(p, ch):
    """Keys off a sustaining voice on the last row, so that it does not drone on into the
    next pattern; a note struck on that row gives way to the key-off."""
    p.cells[p.rows - 1][ch][:3] = [KEY_OFF, 0, 0]


def lead(p, events, level=50, transpose=0, echo=True, start=0):
    melody(p, CH_LEAD, events, I_LEAD, level, start, transpose)
    if echo:
        # the echo is the same line, three rows late, quieter and on the other side
        echo_p = Pattern(p.rows + 3)
        melody(echo_p, CH_LEAD_ECHO, events, I_LEAD, level * 0.42, start + 3, transpose,
               pan=0x48)
        for r in range(3, p.rows):
            cell = echo_p.cells[r][CH_LEAD_ECHO]
            if any(cell):
                p.cells[r][CH_LEAD_ECHO] = list(cell)
        release(p, CH_LEAD_ECHO)


def counter(p, events, level=30, transpose=0, start=0, pan=0xB8):
    melody(p, CH_COUNTER, events, I_SOFT, level, start, transpose, pan=pan, vibrato=0x42)


def sparkle(p, chords, level=22, first_bar=0):
    """Broken chords in sixteenths, two octaves above the pads."""
    shape = (0, 1, 2, 1, 3, 2, 1, 2)
    for i, name in enumerate(chords):
        voicing = [note(x) + 12 for x in CHORDS[name][3]]
        voicing.append(voicing[0] + 12)
        for r in range(16):
            if r % 2:
                continue
            n = voicing[shape[(r // 2) % len(shape)]]
            p.put((first_bar + i) * 16 + r, CH_SPARKLE, n, I_SOFT,
                  vol(level * (1.0 if r % 4 == 0 else 0.7)), FX_PAN, 0x30)
    release(p, CH_SPARKLE)


def riser(p, start, rows, lo=6, hi=34, from_note='C3', speed=0x04):
    """Noise rising in pitch (1xx) and volume, panned about by its envelope."""
    p.put(start, CH_RISER, note(from_note), I_RISER, vol(lo), FX_PORTA_UP, speed)
    for i in range(1, rows):
        level = lo + (hi - lo) * i / max(1, rows - 1)
        p.put(start + i, CH_RISER, v=0x10 + level_of(I_RISER, level), fx=FX_PORTA_UP, param=0)
    p.put(min(start + rows, p.rows - 1), CH_RISER, KEY_OFF)


# ---------------------------------------------------------------------------------------------
# The patterns
# ---------------------------------------------------------------------------------------------

def build_patterns():
    HUMANISE.seed(0x1987)  # the same swings however often the patterns are built
    pats = []

    # 0: intro, pads alone, the pluck creeping in
    p = Pattern()
    pads(p, PROG_A, levels=[18, 24, 30, 36], release=False)
    arps(p, PROG_A[2:], levels=[10, 18], echo=False, every=4,
         first_bar=2)
    riser(p, 48, 16, lo=2, hi=16, from_note='C2', speed=0x02)
    pats.append(p)

    # 1: intro, hats and a bass pulse
    p = Pattern()
    pads(p, PROG_B, level=36)
    arps(p, PROG_B, levels=[20, 24, 28, 32], echo=True)
    bass(p, PROG_B, BASS_PULSE, level=40)
    drums(p, 4, kick=False, snare=False, hats='8', open_hats=False, level=0.7)
    for r in range(32, 64, 4):
        p.put(r, CH_KICK, note('C4'), I_KICK, vol(28 + (r - 32)))
    pats.append(p)

    # 2: intro, kick and driving bass, the counter line as a first tune
    p = Pattern()
    pads(p, PROG_A, level=34)
    arps(p, PROG_A, level=34, echo=True)
    bass(p, PROG_A, BASS_GROOVE, level=44)
    drums(p, 4, snare=False, level=0.85)
    counter(p, COUNTER_A, level=26, transpose=12)
    pats.append(p)

    # 3: intro, the build: backbeat, then a snare roll and the riser
    p = Pattern()
    pads(p, PROG_B, level=34)
    arps(p, PROG_B, level=36)
    bass(p, PROG_B, [BASS_GROOVE, BASS_GROOVE, BASS_PULSE, 'R.R.R.R.RRRRRRRR'], level=46)
    drums(p, 2, level=0.9)
    drums(p, 2, snare=False, level=0.9, first_bar=2)
    snare_build(p, 32, 32)
    riser(p, 32, 32)
    tom_fill(p, 56, [('A4', 0x30), (None, 0), ('F4', 0x60), (None, 0), ('D4', 0x90),
                     (None, 0), ('A3', 0xC0), ('A3', 0xC0)])
    pats.append(p)

    # 4: groove A
    p = Pattern()
    crash(p, 0)
    pads(p, PROG_A, level=32)
    arps(p, PROG_A, level=38)
    bass(p, PROG_A, BASS_GROOVE)
    drums(p, 4)
    counter(p, COUNTER_A, level=24, transpose=12)
    pats.append(p)

    # 5: groove B, toms at its end
    p = Pattern()
    pads(p, PROG_B, level=32)
    arps(p, PROG_B, level=38)
    bass(p, PROG_B, BASS_GROOVE)
    drums(p, 3)
    drums(p, 1, first_bar=3, hats='8', open_hats=False)
    tom_fill(p, 58, [('G4', 0x40), ('E4', 0x70), ('C4', 0xA0), ('A3', 0xD0), (None, 0),
                     (None, 0)])
    pats.append(p)

    # 6, 7: the lead melody
    p = Pattern()
    crash(p, 0, 36)
    pads(p, PROG_A, level=28)
    arps(p, PROG_A, level=30)
    bass(p, PROG_A, BASS_GROOVE)
    drums(p, 4)
    lead(p, LEAD_A)
    pats.append(p)

    p = Pattern()
    pads(p, PROG_B, level=28)
    arps(p, PROG_B, level=30)
    bass(p, PROG_B, BASS_GROOVE)
    drums(p, 4)
    lead(p, LEAD_B)
    pats.append(p)

    # 8, 9: the melody again with the counter line; 9 resolves to the tonic
    p = Pattern()
    crash(p, 0, 36)
    pads(p, PROG_A, level=26)
    arps(p, PROG_A, level=28)
    bass(p, PROG_A, BASS_GROOVE)
    drums(p, 4)
    lead(p, LEAD_A)
    counter(p, COUNTER_A, level=28)
    pats.append(p)

    p = Pattern()
    pads(p, PROG_R, level=26)
    arps(p, PROG_R, level=28)
    bass(p, PROG_R, BASS_GROOVE)
    drums(p, 4)
    lead(p, LEAD_R)
    counter(p, COUNTER_R, level=28)
    pats.append(p)

    # 10, 11: bridge, a second melody over new chords
    p = Pattern()
    crash(p, 0, 34)
    pads(p, PROG_BRIDGE1, level=30)
    arps(p, PROG_BRIDGE1, level=30, echo=True)
    bass(p, PROG_BRIDGE1, BASS_GROOVE)
    drums(p, 4, hats='8')
    lead(p, LEAD_BRIDGE1, level=44)
    counter(p, COUNTER_B, level=26)
    pats.append(p)

    p = Pattern()
    pads(p, PROG_BRIDGE2, level=30)
    arps(p, PROG_BRIDGE2, level=30, echo=True)
    bass(p, PROG_BRIDGE2, BASS_GROOVE)
    drums(p, 3, hats='8')
    drums(p, 1, first_bar=3)
    lead(p, LEAD_BRIDGE2, level=44)
    counter(p, COUNTER_B2, level=26)
    tom_fill(p, 60, [('C4', 0x40), ('A3', 0x80), ('F3', 0xC0), (None, 0)])
    pats.append(p)

    # 12: breakdown, no kick and no snare
    p = Pattern()
    crash(p, 0, 30)
    pads(p, PROG_A, level=40)
    arps(p, PROG_A, levels=[24, 22, 20, 22], every=4, echo=True)
    bass(p, PROG_A, BASS_LONG, level=42)
    drums(p, 2, kick=False, snare=False, hats='4', open_hats=False, level=0.6, first_bar=2)
    lead(p, LEAD_BREAK1, level=46)
    sparkle(p, PROG_A, level=22)
    pats.append(p)

    # 13: breakdown, building back up
    p = Pattern()
    pads(p, PROG_B, level=40)
    arps(p, PROG_B, levels=[22, 26, 30, 34], every=2, echo=True)
    bass(p, PROG_B, [BASS_LONG, BASS_PULSE, BASS_GROOVE, 'R.R.R.R.RRRRRRRR'], level=44)
    for r in range(0, 64, 4):
        p.put(r, CH_KICK, note('C4'), I_KICK, vol(30 + r * 0.45))
    drums(p, 2, kick=False, snare=False, hats='8', open_hats=False, level=0.7, first_bar=2)
    snare_build(p, 32, 32, lo=12, hi=54)
    riser(p, 32, 32, lo=4, hi=36)
    lead(p, LEAD_BREAK2, level=46)
    sparkle(p, PROG_B, level=20)
    pats.append(p)

    # 14, 15: climax, the melody an octave up over its own lower octave
    p = Pattern()
    crash(p, 0, 42)
    pads(p, PROG_A, level=26)
    arps(p, PROG_A, level=28)
    bass(p, PROG_A, BASS_CLIMAX)
    drums(p, 4)
    lead(p, LEAD_A, level=38, transpose=12)
    counter(p, LEAD_A, level=20, pan=0x70)
    sparkle(p, PROG_A, level=18)
    crash(p, 32, 36)
    pats.append(p)

    p = Pattern()
    crash(p, 0, 40)
    pads(p, PROG_R, level=26)
    arps(p, PROG_R, level=28)
    bass(p, PROG_R, BASS_CLIMAX)
    drums(p, 4)
    lead(p, LEAD_R, level=38, transpose=12)
    counter(p, LEAD_R, level=20, pan=0x70)
    sparkle(p, PROG_R, level=18)
    crash(p, 48, 44)
    pats.append(p)

    # 16: two-bar fill on the dominant that leads back to the groove; it ends by a break
    p = Pattern()
    pads(p, PROG_FILL, level=30)
    arps(p, PROG_FILL, level=32)
    bass(p, PROG_FILL, [BASS_GROOVE, 'R.R.R.R.RRRRRRRR'])
    drums(p, 1)
    drums(p, 1, snare=False, open_hats=False, first_bar=1)
    tom_fill(p, 16, [('C5', 0x20), (None, 0), ('A4', 0x40), (None, 0), ('F4', 0x60), (None, 0),
                     ('D4', 0x80), (None, 0), ('C4', 0xA0), ('C4', 0xA0), ('A3', 0xC0),
                     ('A3', 0xC0), ('F3', 0xE0), ('F3', 0xE0), ('E3', 0xE0), ('E3', 0xE0)])
    riser(p, 16, 15, lo=6, hi=30, from_note='G3', speed=0x06)
    p.put(31, CH_CRASH, fx=FX_BREAK, param=0)
    pats.append(p)

    return pats


ORDERS = [0, 1, 2, 3,                 # intro, played once
          4, 5,                       # groove
          6, 7, 8, 9,                 # lead melody, then with the counter line
          16,                         # fill
          10, 11,                     # bridge
          12, 13,                     # breakdown and build
          14, 15, 14, 15,             # climax
          4, 5,                       # groove again
          10, 11,                     # bridge again
          8, 16]                      # the melody once more, and the fill back to order 4
RESTART = 4

# ---------------------------------------------------------------------------------------------
# Synthesis
# ---------------------------------------------------------------------------------------------


def tuning_for_cycle(frames_per_cycle):
    """Relative note and finetune that make a cycle of that many frames play in tune."""
    semis = 12 * math.log2(440.0 * frames_per_cycle / BASE_RATE) - 9
    rel = math.floor(semis + 0.5)
    fine = int(round((semis - rel) * 128))
    return rel, max(-128, min(127, fine))


def harmonic_cycle(frames, amplitudes, phases=None):
    out = []
    for i in range(frames):
        x = 0.0
        for k, a in enumerate(amplitudes, start=1):
            if a:
                ph = phases[k - 1] if phases else 0.0
                x += a * math.sin(2 * math.pi * k * i / frames + ph)
        out.append(x)
    return normalise(out)


def normalise(xs, peak=1.0):
    m = max(abs(x) for x in xs) or 1.0
    return [x * peak / m for x in xs]


def one_pole_highpass(xs, a):
    out, prev_x, prev_y = [], 0.0, 0.0
    for x in xs:
        y = a * (prev_y + x - prev_x)
        out.append(y)
        prev_x, prev_y = x, y
    return out


def one_pole_lowpass(xs, a):
    out, y = [], 0.0
    for x in xs:
        y += a * (x - y)
        out.append(y)
    return out


class Sample:
    def __init__(self, data, bits, loop=None, loop_start=0, loop_len=0, volume=64, finetune=0,
                 panning=128, rel=0, name=''):
        self.data, self.bits = data, bits
        self.loop, self.loop_start, self.loop_len = loop, loop_start, loop_len
        self.volume, self.finetune, self.panning, self.rel = volume, finetune, panning, rel
        self.name = name


class Instrument:
    def __init__(self, name, sample, vol_env=None, vol_sustain=None, vol_loop=None,
                 pan_env=None, pan_sustain=None, pan_loop=None, fadeout=0,
                 vibrato=(0, 0, 0, 0)):
        self.name, self.sample = name, sample
        self.vol_env, self.vol_sustain, self.vol_loop = vol_env, vol_sustain, vol_loop
        self.pan_env, self.pan_sustain, self.pan_loop = pan_env, pan_sustain, pan_loop
        self.fadeout, self.vibrato = fadeout, vibrato


def quantise(xs, bits, gain):
    top = 127 if bits == 8 else 32767
    return [max(-top - 1, min(top, int(round(x * gain * top)))) for x in xs]


def build_instruments():
    rng = random.Random(0x4B5644)  # fixed seed: the noise is the same on every run

    def noise(n):
        return [rng.uniform(-1.0, 1.0) for _ in range(n)]

    inst = []

    # 1 kick: a sine falling from 155 Hz to 45 Hz with a short click, stored at 8363 Hz
    rate = BASE_RATE
    n = int(rate * 0.15)
    xs, phase = [], 0.0
    click = noise(40)
    for i in range(n):
        t = i / rate
        f = 45 + 110 * math.exp(-t / 0.028)
        phase += 2 * math.pi * f / rate
        amp = math.exp(-t / 0.075) * min(1.0, t / 0.0008)
        x = math.sin(phase) * amp
        if i < len(click):
            x += 0.35 * click[i] * math.exp(-i / 10)
        xs.append(math.tanh(3.0 * x) / math.tanh(3.0))
    fade = n // 8
    for i in range(fade):
        xs[n - fade + i] *= 1 - i / fade
    inst.append(Instrument('kick', Sample(quantise(xs, 8, 0.98), 8, rel=0, name='sine drop'),
                           fadeout=0))

    # 2 snare: body of tone and noise, then a looped noise tail shaped by the envelope
    rate = BASE_RATE * 2
    body = int(rate * 0.04)
    tail = 256
    hp = one_pole_highpass(noise(body + tail), 0.7)
    xs = []
    for i in range(body + tail):
        t = i / rate
        tone = 0.55 * math.sin(2 * math.pi * 185 * t) * math.exp(-t / 0.03) + \
            0.25 * math.sin(2 * math.pi * 330 * t) * math.exp(-t / 0.02)
        env = math.exp(-t / 0.05) if i < body else math.exp(-body / rate / 0.05)
        xs.append(tone * (1 if i < body else 0) + 0.8 * hp[i] * env)
    xs = normalise([math.tanh(2.2 * x) for x in normalise(xs)])
    inst.append(Instrument('snare', Sample(quantise(xs, 8, 0.95), 8, 'forward', body, tail,
                                           rel=12, name='noise tail'),
                           vol_env=[(0, 64), (3, 52), (9, 24), (22, 0)]))

    # 3 closed hat, 4 open hat: high-passed noise at 33452 Hz, the open one ping-pong looped
    hp = normalise(one_pole_highpass(noise(513), 0.35))
    inst.append(Instrument('closed hat', Sample(quantise(hp, 8, 0.9), 8, 'forward', 1, 512,
                                                panning=0xA0, rel=24, name='noise'),
                           vol_env=[(0, 64), (2, 26), (5, 0)]))
    hp = normalise(one_pole_highpass(noise(513), 0.45))
    inst.append(Instrument('open hat', Sample(quantise(hp, 8, 0.9), 8, 'pingpong', 1, 512,
                                              panning=0xA0, rel=24, name='noise'),
                           vol_env=[(0, 56), (3, 44), (12, 16), (24, 0)], fadeout=4096))

    # 5 crash: bright noise with a long decay; the loop is ping-pong so no seam clicks
    raw = noise(641)
    hp = one_pole_highpass(raw, 0.55)
    hp = normalise([a + 0.5 * b for a, b in zip(hp, one_pole_lowpass(hp, 0.5))])
    inst.append(Instrument('crash', Sample(quantise(hp, 8, 0.9), 8, 'pingpong', 1, 640,
                                           panning=0x60, rel=24, finetune=-20, name='noise'),
                           vol_env=[(0, 64), (6, 46), (40, 22), (100, 8), (160, 0)],
                           fadeout=1024))

    # 6 tom: a looped sine cycle; the patterns drop its pitch with portamento down
    cyc = harmonic_cycle(32, [1.0, 0.08, 0.04])
    rel, fine = tuning_for_cycle(32)
    inst.append(Instrument('tom', Sample(quantise(cyc, 16, 0.95), 16, 'forward', 0, 32,
                                         rel=rel - 12, finetune=fine, name='sine cycle'),
                           vol_env=[(0, 64), (4, 44), (12, 14), (24, 0)]))

    # 7 bass: saw and square, band-limited, 64 frames
    amps = [1.0 / k + (0.6 / k if k % 2 else 0) for k in range(1, 13)]
    cyc = harmonic_cycle(64, amps)
    rel, fine = tuning_for_cycle(64)
    inst.append(Instrument('bass', Sample(quantise(cyc, 16, 0.95), 16, 'forward', 0, 64,
                                          rel=rel, finetune=fine, name='saw square'),
                           vol_env=[(0, 64), (5, 50), (16, 36), (40, 16), (60, 0)]))

    # 8 pluck for the arpeggios: a 25 % pulse, 32 frames
    amps = [math.sin(math.pi * k * 0.25) / k for k in range(1, 11)]
    cyc = harmonic_cycle(32, amps)
    rel, fine = tuning_for_cycle(32)
    inst.append(Instrument('pluck', Sample(quantise(cyc, 16, 0.9), 16, 'forward', 0, 32,
                                           panning=0x60, rel=rel, finetune=fine,
                                           name='pulse'),
                           vol_env=[(0, 64), (3, 44), (10, 20), (24, 6), (40, 0)]))

    # 9 lead: a bright saw with a hollow touch, 48 frames; sustains until released
    amps = [(1.0 / k) * (0.7 if k % 2 == 0 else 1.0) for k in range(1, 15)]
    cyc = harmonic_cycle(48, amps)
    rel, fine = tuning_for_cycle(48)
    inst.append(Instrument('lead', Sample(quantise(cyc, 16, 0.9), 16, 'forward', 0, 48,
                                          panning=0x90, rel=rel, finetune=fine, name='saw'),
                           vol_env=[(0, 48), (2, 64), (8, 50), (20, 44)], vol_sustain=3,
                           fadeout=2048, vibrato=(0, 12, 2, 6)))

    # 10 pad: half a cycle of an even waveform, played forth and back by a ping-pong loop;
    # slow attack, sustain, a slow swell loop, long fade-out, drifting in the stereo field
    half = 40
    frames = []
    for i in range(half + 1):
        t = math.pi * (i - 1) / half  # frame 1..half covers half the period, frame 0 leads in
        x = math.cos(t) + 0.45 * math.cos(2 * t) + 0.3 * math.cos(3 * t) + \
            0.18 * math.cos(5 * t) + 0.1 * math.cos(7 * t)
        frames.append(x)
    frames = normalise(frames)
    rel, fine = tuning_for_cycle(2 * half)
    inst.append(Instrument('pad', Sample(quantise(frames, 16, 0.9), 16, 'pingpong', 1, half,
                                         rel=rel, finetune=fine, name='half cycle'),
                           vol_env=[(0, 0), (25, 52), (50, 44), (90, 50), (130, 44)],
                           vol_sustain=None, vol_loop=(2, 4),
                           pan_env=[(0, 32), (60, 40), (120, 24), (180, 32)], pan_loop=(0, 3),
                           fadeout=512, vibrato=(0, 40, 1, 4)))

    # 11 soft: sine with a little second and third harmonic, for the counter line and echoes
    cyc = harmonic_cycle(32, [1.0, 0.25, 0.12, 0.05])
    rel, fine = tuning_for_cycle(32)
    inst.append(Instrument('soft', Sample(quantise(cyc, 16, 0.9), 16, 'forward', 0, 32,
                                          panning=0xB0, rel=rel, finetune=fine + 6,
                                          name='sine'),
                           vol_env=[(0, 20), (3, 64), (10, 42), (30, 34)], vol_sustain=3,
                           fadeout=1536))

    # 12 riser: band noise, ping-pong looped, sweeping across the stereo field
    raw = noise(513)
    bp = normalise(one_pole_lowpass(one_pole_highpass(raw, 0.8), 0.45))
    inst.append(Instrument('riser', Sample(quantise(bp, 8, 0.9), 8, 'pingpong', 1, 512,
                                           rel=12, name='noise'),
                           vol_env=[(0, 64), (10, 64)], vol_sustain=1,
                           pan_env=[(0, 16), (8, 48), (16, 16)], pan_loop=(0, 2),
                           fadeout=1200))

    for number, ins in enumerate(inst, start=1):
        ins.sample.volume = max(1, level_of(number, 64))
    return inst


# ---------------------------------------------------------------------------------------------
# Writing the XM file
# ---------------------------------------------------------------------------------------------

def text(s, size):
    b = s.encode('ascii')[:size]
    return b + b'\0' * (size - len(b))


def pack_pattern(p):
    out = bytearray()
    for row in p.cells:
        for cell in row:
            mask = 0x80
            fields = []
            for bit, value in enumerate(cell):
                if value:
                    mask |= 1 << bit
                    fields.append(value)
            if mask == 0x9F:
                out += bytes(cell)  # all five present: the plain form is one byte shorter
            else:
                out.append(mask)
                out += bytes(fields)
    return bytes(out)


def delta(values, bits):
    out, prev = [], 0
    mod = 256 if bits == 8 else 65536
    for v in values:
        out.append((v - prev) % mod)
        prev = v
    if bits == 8:
        return bytes(out)
    return b''.join(struct.pack('<H', d) for d in out)


def envelope_bytes(points):
    points = points or []
    b = bytearray()
    for i in range(12):
        x, y = points[i] if i < len(points) else (0, 0)
        b += struct.pack('<HH', x, y)
    return bytes(b)


def write_instrument(ins):
    s = ins.sample
    vol_flags = pan_flags = 0
    if ins.vol_env:
        vol_flags = 1 | (2 if ins.vol_sustain is not None else 0) | (4 if ins.vol_loop else 0)
    if ins.pan_env:
        pan_flags = 1 | (2 if ins.pan_sustain is not None else 0) | (4 if ins.pan_loop else 0)
    vol_loop = ins.vol_loop or (0, 0)
    pan_loop = ins.pan_loop or (0, 0)
    header = bytearray()
    header += struct.pack('<I', 263)
    header += text(ins.name, 22)
    header += bytes([0])
    header += struct.pack('<H', 1)
    header += struct.pack('<I', 40)
    header += bytes(96)  # every note plays sample 0
    header += envelope_bytes(ins.vol_env)
    header += envelope_bytes(ins.pan_env)
    header += bytes([len(ins.vol_env or []), len(ins.pan_env or []),
                     ins.vol_sustain or 0, vol_loop[0], vol_loop[1],
                     ins.pan_sustain or 0, pan_loop[0], pan_loop[1],
                     vol_flags, pan_flags])
    header += bytes(ins.vibrato)
    header += struct.pack('<H', ins.fadeout)
    header += bytes(22)
    assert len(header) == 263

    width = 2 if s.bits == 16 else 1
    kind = {None: 0, 'forward': 1, 'pingpong': 2}[s.loop] | (0x10 if s.bits == 16 else 0)
    sample_header = struct.pack('<IIIBbBBbB', len(s.data) * width,
                                s.loop_start * width if s.loop else 0,
                                s.loop_len * width if s.loop else 0,
                                s.volume, s.finetune, kind, s.panning, s.rel, 0)
    sample_header += text(s.name, 22)
    assert len(sample_header) == 40
    return bytes(header) + sample_header + delta(s.data, s.bits)


def write_xm(patterns, instruments, orders):
    out = bytearray()
    out += b'Extended Module: '
    out += text('kvdintro invitation', 20)
    out += b'\x1a'
    out += text('kvd tune generator', 20)
    out += struct.pack('<H', 0x0104)
    out += struct.pack('<I', 276)
    out += struct.pack('<HHHHHHHH', len(orders), RESTART, CHANNELS, len(patterns),
                       len(instruments), 1, SPEED, TEMPO)
    out += bytes(orders) + bytes(256 - len(orders))
    for p in patterns:
        data = pack_pattern(p)
        out += struct.pack('<IBHH', 9, 0, p.rows, len(data)) + data
    for ins in instruments:
        out += write_instrument(ins)
    return bytes(out)


def played_rows(p):
    """Rows of a pattern that play: up to and including a pattern break."""
    for r, row in enumerate(p.cells):
        if any(cell[3] == FX_BREAK for cell in row):
            return r + 1
    return p.rows


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('--out', default=DEFAULT_OUT, help='output file (default: %(default)s)')
    ap.add_argument('--gain', type=float, default=GAIN[0],
                    help='scale of every sample volume, for balancing (default: 1.0)')
    ap.add_argument('--check', action='store_true',
                    help='write nothing; fail when the file differs from what this script makes')
    args = ap.parse_args()

    GAIN[0] = args.gain
    patterns = build_patterns()
    assert len(patterns) == 17 and len(ORDERS) == 25
    instruments = build_instruments()
    assert len(instruments) == 12
    data = write_xm(patterns, instruments, ORDERS)
    if args.check:
        try:
            with open(args.out, 'rb') as f:
                same = f.read() == data
        except OSError as e:
            print(f'make_tune: {e.strerror}: {args.out}', file=sys.stderr)
            return 1
        if not same:
            print(f'make_tune: {args.out} differs from what the generator makes; run '
                  'tools/tune/make_tune.py and commit the result', file=sys.stderr)
            return 1
        print(f'{os.path.relpath(args.out)} is up to date', file=sys.stderr)
        return 0
    with open(args.out, 'wb') as f:
        f.write(data)
    rows = sum(played_rows(patterns[o]) for o in ORDERS)
    print(f'{os.path.relpath(args.out)}: {len(data)} bytes, {rows} rows in one pass',
          file=sys.stderr)
    return 0


if __name__ == '__main__':
    sys.exit(main())
