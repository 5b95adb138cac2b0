#!/usr/bin/python3
"""Writes small random modules (MOD, S3M, XM, IT) whose patterns are full of flow and timing
commands, and compares how long one pass of each lasts in kvdplay and in the Debian players
openmpt123 and xmp (run as black boxes): position jumps, pattern breaks (to rows past 0 and past
the pattern's end, with a jump or another break on the row), pattern loops (nested, in several
channels, without a start), pattern and note delays, speed, tempo and tempo slides, skip and end
marks, restart positions, patterns of other lengths than 64 rows, empty patterns and order
entries past the stored patterns. Each module comes from its format and seed alone.

Usage: tools/flow_modules.py write FORMAT SEED OUT     one module; prints the kinds it uses
       tools/flow_modules.py compare [--kvdplay PATH] [--count N] [--first S] FORMAT...
compare prints each module where both peers agree within 0.5 % and kvdplay does not, then a
count per format; the modules stay in a temporary directory it names.
"""
import argparse
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# A song: dict(speed, tempo, restart, orders[list], patterns[list of (rows, {(row,ch): cell})])
# cell: [note, instrument, volume, effect, param]; effect as the format's own number/letter code.


def le16(v): return struct.pack('<H', v & 0xFFFF)
def le32(v): return struct.pack('<I', v & 0xFFFFFFFF)
def be16(v): return struct.pack('>H', v & 0xFFFF)


def pad(b, n): return (b + bytes(n))[:n]


SAMPLE = bytes([(i * 16) & 0xFF for i in range(32)])  # a short saw, signed 8-bit


# ---------------------------------------------------------------------------
# Random song construction, format-neutral "flow ops" translated per format.
# ops: ('jump', order) ('break', row) ('loop', n) ('delay', n) ('notedelay', n) ('speed', s)
#      ('tempo', t) ('tslide', up(bool), n) ('finedelay', n)

def build_song(fmt, rnd):
    tags = set()
    chans = 4 if fmt in ('mod',) else rnd.choice([4, 4, 6, 8])
    var_rows = fmt in ('xm', 'it')
    npat = rnd.randint(1, 5)
    patterns = []
    for p in range(npat):
        rows = 64
        if var_rows and rnd.random() < 0.6:
            rows = rnd.choice([1, 2, 8, 16, 32, 48, 64, 100, 128, 200])
            tags.add('rows')
        patterns.append([rows, {}])
    norders = rnd.randint(1, 8)
    orders = [rnd.randrange(npat) for _ in range(norders)]
    if rnd.random() < 0.15:
        orders[rnd.randrange(norders)] = npat + rnd.randint(0, 3)  # past the stored patterns
        tags.add('missingpat')
    if fmt in ('s3m', 'it') and rnd.random() < 0.35:
        for _ in range(rnd.randint(1, 2)):
            orders.insert(rnd.randint(0, len(orders)), 254)
        tags.add('skipmark')
    if fmt in ('s3m', 'it') and rnd.random() < 0.25:
        orders.insert(rnd.randint(1, len(orders)), 255)
        tags.add('endmark')
    restart = 0
    if fmt in ('mod', 'xm') and rnd.random() < 0.3:
        restart = rnd.randrange(len(orders) + (1 if rnd.random() < 0.2 else 0))
        tags.add('restart')
    speed = rnd.choice([1, 2, 3, 4, 6, 6, 8])
    tempo = rnd.choice([32, 64, 99, 125, 125, 150, 200, 255])
    # which kinds of ops this song uses (few, so that a difference is easy to put down to one)
    kinds = ['jump', 'break', 'loop', 'delay', 'notedelay', 'speed', 'tempo']
    if fmt in ('s3m', 'it'):
        kinds.append('tslide')
    if fmt == 'it':
        kinds.append('finedelay')
    chosen = rnd.sample(kinds, rnd.randint(1, 3))
    for p in range(npat):
        rows, cells = patterns[p]
        if rnd.random() < 0.15:
            tags.add('emptypat')
            continue
        # a note at row 0 of channel 0 so that something sounds
        cells[(0, 0)] = ['note', None]
        nops = rnd.randint(1, 4)
        for _ in range(nops):
            kind = rnd.choice(chosen)
            row = rnd.randrange(rows)
            ch = rnd.randrange(chans)
            if kind == 'jump':
                op = ('jump', rnd.randrange(len(orders) + 1))
                row = rnd.choice([row, rows - 1])
            elif kind == 'break':
                op = ('break', rnd.choice([0, 0, rnd.randrange(1, 64), rnd.randrange(64, 100), 63]))
                if op[1]:
                    tags.add('breakrow')
                # a jump on the same row now and then
                if rnd.random() < 0.3:
                    ch2 = rnd.randrange(chans)
                    if ch2 != ch and (row, ch2) not in cells:
                        cells[(row, ch2)] = [None, ('jump', rnd.randrange(len(orders)))]
                        tags.add('breakjump')
                if rnd.random() < 0.2:
                    ch2 = rnd.randrange(chans)
                    if ch2 != ch and (row, ch2) not in cells:
                        cells[(row, ch2)] = [None, ('break', rnd.randrange(0, 40))]
                        tags.add('twobreaks')
            elif kind == 'loop':
                n = rnd.randint(1, 3)
                if rnd.random() < 0.75:
                    start = rnd.randrange(rows)
                    end = rnd.randrange(start, rows)
                    if (start, ch) not in cells:
                        cells[(start, ch)] = [None, ('loop', 0)]
                    row = end
                else:
                    tags.add('loopnostart')
                op = ('loop', n)
            elif kind == 'delay':
                op = ('delay', rnd.randint(1, 15))
            elif kind == 'notedelay':
                op = ('notedelay', rnd.randint(0, 15))
                cells[(row, ch)] = [rnd.randint(0, 1) and 'note', op]
                continue
            elif kind == 'speed':
                op = ('speed', rnd.choice([0, 1, 2, 3, 5, 7, 12, 31]))
            elif kind == 'tempo':
                op = ('tempo', rnd.randint(32, 255))
            elif kind == 'tslide':
                op = ('tslide', rnd.randint(0, 1), rnd.randint(0, 15))
            elif kind == 'finedelay':
                op = ('finedelay', rnd.randint(0, 15))
            if (row, ch) in cells and cells[(row, ch)][1] is not None:
                continue
            note = cells.get((row, ch), [None, None])[0]
            cells[(row, ch)] = [note, op]
            tags.add(kind)
    return dict(chans=chans, speed=speed, tempo=tempo, restart=restart, orders=orders,
                patterns=patterns), tags | set('k_' + k for k in chosen)


# ---------------------------------------------------------------------------
def bcd(v): return ((v // 10) << 4) | (v % 10) if v < 100 else 0


def mod_effect(op):
    k = op[0]
    if k == 'jump': return 0xB, op[1]
    if k == 'break': return 0xD, bcd(op[1])
    if k == 'loop': return 0xE, 0x60 | op[1]
    if k == 'delay': return 0xE, 0xE0 | op[1]
    if k == 'notedelay': return 0xE, 0xD0 | op[1]
    if k == 'speed': return 0xF, op[1]
    if k == 'tempo': return 0xF, op[1]
    return 0, 0


def write_mod(song):
    out = bytearray(pad(b'gen', 20))
    for i in range(31):
        if i == 0:
            out += pad(b'saw', 22) + be16(len(SAMPLE) // 2) + bytes([0, 64]) + be16(0) + be16(len(SAMPLE) // 2)
        else:
            out += bytes(22) + be16(0) + bytes([0, 0]) + be16(0) + be16(1)
    orders = song['orders'][:128]
    out += bytes([len(orders), song['restart'] if song['restart'] else 127])
    out += pad(bytes(orders), 128)
    out += b'M.K.'
    npat = max(orders) + 1
    for p in range(npat):
        rows, cells = song['patterns'][p] if p < len(song['patterns']) else (64, {})
        for r in range(64):
            for c in range(4):
                note, op = cells.get((r, c), [None, None])
                period = 428 if note else 0
                ins = 1 if note else 0
                e, prm = mod_effect(op) if op else (0, 0)
                out += bytes([(ins & 0xF0) | (period >> 8), period & 0xFF, ((ins & 15) << 4) | e, prm])
    out += bytes(SAMPLE)
    return bytes(out)


# ---------------------------------------------------------------------------
def st_effect(op, it):
    """S3M/IT letters (A=1)."""
    k = op[0]
    if k == 'jump': return 2, op[1]
    if k == 'break': return 3, (op[1] if it else bcd(op[1]))
    if k == 'loop': return 19, 0xB0 | op[1]
    if k == 'delay': return 19, 0xE0 | op[1]
    if k == 'notedelay': return 19, 0xD0 | op[1]
    if k == 'finedelay': return 19, 0x60 | op[1]
    if k == 'speed': return 1, op[1]
    if k == 'tempo': return 20, op[1]
    if k == 'tslide': return 20, (0x10 if op[1] else 0) | op[2]
    return 0, 0


def pack_rows(song, rows, cells, it):
    """The rows packed as S3M (it False) or IT (it True) stores them: per cell a channel byte
    with what follows, then the note and instrument and the effect; 0 ends a row."""
    b = bytearray()
    for r in range(rows):
        for c in range(song['chans']):
            note, op = cells.get((r, c), [None, None])
            e, p = st_effect(op, it) if op else (0, 0)
            payload = bytearray()
            if note:
                payload += bytes([60 if it else 0x40, 1])
            if e:
                payload += bytes([e, p])
            if not note and not e:
                continue
            if it:
                b += bytes([(c + 1) | 0x80, (3 if note else 0) | (8 if e else 0)]) + payload
            else:
                b += bytes([c | (0x20 if note else 0) | (0x80 if e else 0)]) + payload
        b += b'\x00'
    return b


def write_s3m(song, version):
    orders = list(song['orders'])
    if len(orders) % 2:
        orders.append(255)
    npat = len(song['patterns'])
    # patterns that orders name beyond the stored ones stay missing
    hdr = bytearray(pad(b'gen', 28))
    hdr += bytes([0x1A, 16, 0, 0])
    hdr += le16(len(orders)) + le16(1) + le16(npat) + le16(0) + le16(version) + le16(2) + b'SCRM'
    hdr += bytes([64, song['speed'], song['tempo'], 0xB0, 16 if version < 0x2000 else 0, 0])
    hdr += bytes(8) + le16(0)
    chs = [0, 8, 1, 9, 2, 10, 3, 11]
    settings = [chs[i] if i < song['chans'] else 255 for i in range(32)]
    hdr += bytes(settings)
    assert len(hdr) == 0x60
    body_off = 0x60 + len(orders) + 2 * (1 + npat)
    def align(n): return (n + 15) & ~15
    ins_off = align(body_off)
    smp_off = align(ins_off + 0x50)
    pat_off = align(smp_off + len(SAMPLE))
    packed = []
    for rows, cells in song['patterns']:
        b = pack_rows(song, 64, cells, False)
        packed.append(le16(len(b) + 2) + b)
    pat_ptrs = []
    at = pat_off
    for pb in packed:
        pat_ptrs.append(at)
        at = align(at + len(pb))
    out = bytearray(hdr) + bytes(orders) + le16(ins_off >> 4) + b''.join(le16(p >> 4) for p in pat_ptrs)
    out = pad(bytes(out), ins_off)
    seg = smp_off >> 4
    ins = bytearray([1]) + pad(b'saw.smp', 12) + bytes([seg >> 16]) + le16(seg & 0xFFFF)
    ins += le32(len(SAMPLE)) + le32(0) + le32(len(SAMPLE)) + bytes([64, 0, 0, 1]) + le32(8363) + bytes(12)
    ins += pad(b'saw', 28) + b'SCRS'
    out = bytearray(out) + ins
    out = pad(bytes(out), smp_off) + bytes((v + 128) & 0xFF for v in SAMPLE)
    for p, pb in zip(pat_ptrs, packed):
        out = pad(out, p) + pb
    return bytes(out)


# ---------------------------------------------------------------------------
# XM numbers these commands as MOD does.
xm_effect = mod_effect


def write_xm(song):
    npat = len(song['patterns'])
    out = bytearray(b'Extended Module: ' + pad(b'gen', 20) + b'\x1a' + pad(b'FastTracker v2.00', 20))
    out += le16(0x0104) + le32(276) + le16(len(song['orders'])) + le16(song['restart'])
    out += le16(song['chans']) + le16(npat) + le16(1) + le16(1) + le16(song['speed']) + le16(song['tempo'])
    out += pad(bytes(song['orders']), 256)
    for rows, cells in song['patterns']:
        data = bytearray()
        for r in range(rows):
            for c in range(song['chans']):
                note, op = cells.get((r, c), [None, None])
                e, p = xm_effect(op) if op else (0, 0)
                if not note and not e and not p:
                    data += b'\x80'
                    continue
                flags = 0x80
                payload = bytearray()
                if note:
                    flags |= 3
                    payload += bytes([49, 1])
                if e:
                    flags |= 8
                    payload += bytes([e])
                if p:
                    flags |= 16
                    payload += bytes([p])
                data += bytes([flags]) + payload
        out += le32(9) + b'\x00' + le16(rows) + le16(len(data)) + data
    ins = bytearray(le32(263) + pad(b'saw', 22) + b'\x00' + le16(1) + le32(40))
    ins += bytes(96) + bytes(48) + bytes(48) + bytes(2) + bytes(6) + bytes(2) + bytes(4) + le16(0) + bytes(22)
    assert len(ins) == 263
    out += ins
    out += le32(len(SAMPLE)) + le32(0) + le32(len(SAMPLE)) + bytes([64, 0, 1, 128, 0, 0]) + pad(b'saw', 22)
    prev = 0
    for v in SAMPLE:
        sv = v - 256 if v > 127 else v
        out += bytes([(sv - prev) & 0xFF])
        prev = sv
    return bytes(out)


# ---------------------------------------------------------------------------
def write_it(song, instruments, end_mark, empty_as_none, cwt=0x0214):
    """end_mark: the order list ends in 255; empty_as_none: an empty 64-row pattern is stored as
    offset 0."""
    orders = list(song['orders'])
    if end_mark:
        orders.append(255)
    npat = len(song['patterns'])
    nins = 1 if instruments else 0
    flags = 1 | 8 | (4 if instruments else 0)
    hdr = bytearray(b'IMPM' + pad(b'gen', 26) + le16(0x1004))
    hdr += le16(len(orders)) + le16(nins) + le16(1) + le16(npat) + le16(cwt) + le16(0x0214)
    hdr += le16(flags) + le16(0) + bytes([128, 48, song['speed'], song['tempo'], 128, 0])
    hdr += le16(0) + le32(0) + le32(0)
    hdr += bytes([32] * 64) + bytes([64] * 64)
    assert len(hdr) == 0xC0
    table_end = 0xC0 + len(orders) + 4 * (nins + 1 + npat)
    at = table_end
    ins_off = at
    if instruments:
        at += 554
    smp_off = at
    at += 0x50
    data_off = at
    at += len(SAMPLE)
    packed = []
    for rows, cells in song['patterns']:
        b = pack_rows(song, rows, cells, True)
        packed.append(b)
    pat_ptrs = []
    for i, pb in enumerate(packed):
        if not song['patterns'][i][1] and song['patterns'][i][0] == 64 and empty_as_none:
            pat_ptrs.append(0)   # an empty 64-row pattern stored as none
            continue
        pat_ptrs.append(at)
        at += 8 + len(pb)
    out = bytearray(hdr) + bytes(orders)
    if instruments:
        out += le32(ins_off)
    out += le32(smp_off) + b''.join(le32(p) for p in pat_ptrs)
    assert len(out) == table_end
    if instruments:
        ins = bytearray(b'IMPI' + pad(b'i', 12) + bytes([0, 0, 0, 0]) + le16(0) + bytes([0, 60, 128, 32 | 128, 0, 0]))
        ins += le16(0x0214) + bytes([1, 0]) + pad(b'inst', 26) + bytes([0, 0, 0, 0]) + le16(0)
        for n in range(120):
            ins += bytes([n, 1])
        for _ in range(3):
            ins += bytes([0, 2, 0, 0, 0, 0]) + bytes([0, 0, 0, 0, 100, 0]) + bytes(75 - 6) + bytes(1)
        ins += bytes(4)
        assert len(ins) == 554, len(ins)
        out += ins
    smp = bytearray(b'IMPS' + pad(b'saw.smp', 12) + bytes([0, 64, 1 | 16, 64]) + pad(b'saw', 26) + bytes([1, 32]))
    smp += le32(len(SAMPLE)) + le32(0) + le32(len(SAMPLE)) + le32(8363) + le32(0) + le32(0) + le32(data_off) + bytes(4)
    assert len(smp) == 0x50
    out += smp + SAMPLE
    for i, pb in enumerate(packed):
        if pat_ptrs[i] == 0:
            continue
        assert len(out) == pat_ptrs[i]
        out += le16(len(pb)) + le16(song['patterns'][i][0]) + bytes(4) + pb
    return bytes(out)


def write(fmt, seed, path):
    rnd = random.Random(f'{fmt}-{seed}')
    song, tags = build_song(fmt, rnd)
    if fmt == 'mod':
        data = write_mod(song)
    elif fmt == 's3m':
        version = rnd.choice([0x1320, 0x1320, 0x3214])
        tags.add('v%04x' % version)
        data = write_s3m(song, version)
    elif fmt == 'xm':
        data = write_xm(song)
    else:
        instruments = rnd.random() < 0.25
        end_mark = rnd.random() < 0.7
        empty_as_none = rnd.random() < 0.5
        if instruments:
            tags.add('instr')
        data = write_it(song, instruments, end_mark, empty_as_none)
    with open(path, 'wb') as f:
        f.write(data)
    return sorted(tags)


def seconds_of(command, pattern=None, timeout=120):
    try:
        out = subprocess.run(command, capture_output=True, timeout=timeout).stdout
    except subprocess.TimeoutExpired:
        return None
    if pattern is None:
        return len(out) / 176400
    m = re.search(pattern, out.decode('utf-8', 'replace'))
    if not m:
        return None
    parts = [float(p) for p in m.group(1).split(':')]
    total = 0.0
    for p in parts:
        total = total * 60 + p
    return total


def close(a, b):
    return abs(a - b) <= 0.005 * max(a, b) + 0.02


def compare(args):
    work = tempfile.mkdtemp(prefix='flow-modules-')
    print('modules in', work)
    for fmt in args.formats:
        counts = {'modules': 0, 'peers agree': 0, 'kvdplay differs': 0, 'no length': 0}
        for seed in range(args.first, args.first + args.count):
            path = os.path.join(work, f'{seed}.{fmt}')
            tags = write(fmt, seed, path)
            ours = seconds_of([args.kvdplay, 'info', '--json', path], r'"length_seconds": ([0-9.]+)')
            mpt = seconds_of(['openmpt123', '--info', '--subsong', '0', path], r'Duration\.*: ([0-9:.]+)')
            xmp = seconds_of(['xmp', '--nocmd', '-q', '-c', path])
            counts['modules'] += 1
            if mpt is None or xmp is None or not close(mpt, xmp):
                continue
            counts['peers agree'] += 1
            if ours is None:
                counts['no length'] += 1
                print(f'{fmt} {seed}: no length; openmpt123 {mpt:.3f} xmp {xmp:.3f}  {" ".join(tags)}')
            elif not close(ours, mpt):
                counts['kvdplay differs'] += 1
                print(f'{fmt} {seed}: kvdplay {ours:.3f} openmpt123 {mpt:.3f} xmp {xmp:.3f}  {" ".join(tags)}')
        print(fmt, counts)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == 'write' and len(sys.argv) == 5:
        print(' '.join(write(sys.argv[2], int(sys.argv[3]), sys.argv[4])))
        return 0
    parser = argparse.ArgumentParser()
    parser.add_argument('command', choices=['compare'])
    parser.add_argument('formats', nargs='+', choices=['mod', 's3m', 'xm', 'it'])
    parser.add_argument('--kvdplay', default=os.path.join(ROOT, 'build', 'default', 'kvdplay'))
    parser.add_argument('--count', type=int, default=100)
    parser.add_argument('--first', type=int, default=1)
    compare(parser.parse_args())
    return 0


if __name__ == '__main__':
    sys.exit(main())
