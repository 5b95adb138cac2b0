#!/usr/bin/python3
"""Renders the tune and prints the figures it must meet: peak, integrated loudness, stereo
image, the length of one pass, the loudness of each order position and of each channel.

Usage: tools/tune/measure.py [--player kvdplay|xmp|openmpt123] [--rates 44100,22500,11500]
                             [--sections] [--channels] [--peers] [--spectrogram FILE] [XM]

Needs ffmpeg (loudness) and, for the spectrogram, sox; `tools/bootstrap.sh media` installs
both, `tools/bootstrap.sh peers` the two reference players. Renders go to a temporary folder
that is removed afterwards.
"""

import argparse
import array
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, HERE)
import make_tune  # noqa: E402  (order table and pattern lengths)

ROW_SECONDS = 2.5 * make_tune.SPEED / make_tune.TEMPO


def find_kvdplay():
    """The project's own player, when it is built and can render."""
    candidates = [os.path.join(ROOT, 'build', preset, 'kvdplay')
                  for preset in ('default', 'debug', 'asan')] + [shutil.which('kvdplay')]
    for path in candidates:
        if path and os.access(path, os.X_OK):
            probe = subprocess.run([path, 'render', '--help'], capture_output=True)
            if probe.returncode == 0:
                return path
    return None


def render(player, xm, rate, out, solo=None):
    if player == 'xmp':
        cmd = ['xmp', '--norc', '-q', '-i', 'linear', '-P', '100', '-f', str(rate), '-o', out]
        if solo is not None:
            cmd += ['-S', str(solo)]
        cmd.append(xm)
    elif player == 'openmpt123':
        cmd = ['openmpt123', '--quiet', '--render', '--no-float', '--samplerate', str(rate),
               '--filter', '2', '--stereo', '100', xm]
    else:
        cmd = [find_kvdplay() or 'kvdplay', 'render', xm, '-o', out, '--rate', str(rate), '-q']
    res = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if res.returncode != 0:
        sys.exit(f'measure: {" ".join(cmd)} failed: {res.stderr.strip()}')
    if player == 'openmpt123':
        shutil.move(xm + '.wav', out)


def read_wav(path):
    with wave.open(path, 'rb') as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 2, 'expects 16-bit stereo'
        rate = w.getframerate()
        frames = array.array('h', w.readframes(w.getnframes()))
    if sys.byteorder == 'big':
        frames.byteswap()
    return rate, frames[0::2], frames[1::2]


def db(x):
    return 20 * math.log10(x) if x > 0 else float('-inf')


def rms(xs, a=0, b=None):
    xs = xs[a:b]
    return math.sqrt(sum(x * x for x in xs) / max(1, len(xs))) / 32768.0


def loudness(path):
    res = subprocess.run(['ffmpeg', '-nostats', '-hide_banner', '-i', path, '-filter_complex',
                          'ebur128=peak=true', '-f', 'null', '-'],
                         capture_output=True, text=True, check=True)
    summary = res.stderr[res.stderr.rfind('Summary:'):]
    integrated = float(re.search(r'I:\s+(-?[\d.]+) LUFS', summary).group(1))
    true_peak = float(re.search(r'Peak:\s+(-?[\d.inf]+) dBFS', summary).group(1))
    return integrated, true_peak


def stereo(left, right):
    sl = sum(x * x for x in left)
    sr = sum(x * x for x in right)
    slr = sum(a * b for a, b in zip(left, right))
    mid = sl + sr + 2 * slr
    side = sl + sr - 2 * slr
    correlation = slr / math.sqrt(sl * sr) if sl and sr else 0.0
    return correlation, 10 * math.log10(side / mid) if side and mid else float('-inf')


def sections():
    """(order index, pattern, start second, end second) of one pass."""
    patterns = make_tune.build_patterns()
    t, out = 0.0, []
    for i, pat in enumerate(make_tune.ORDERS):
        length = make_tune.played_rows(patterns[pat]) * ROW_SECONDS
        out.append((i, pat, t, t + length))
        t += length
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument('xm', nargs='?', default=os.path.join(ROOT, 'assets', 'IDM_MUSIC.xm'))
    ap.add_argument('--player', default='kvdplay' if find_kvdplay() else 'xmp',
                    choices=('kvdplay', 'xmp', 'openmpt123'))
    ap.add_argument('--rates', default='44100,22500,11500')
    ap.add_argument('--channels', action='store_true',
                    help='also the loudness of each channel alone (xmp solo renders)')
    ap.add_argument('--sections', action='store_true', help='RMS of every order position')
    ap.add_argument('--spectrogram', metavar='PNG', help='draw a spectrogram of one pass')
    ap.add_argument('--peers', action='store_true',
                    help='also the length of one pass as xmp and openmpt123 play it')
    args = ap.parse_args()

    expected = sum(e - s for _, _, s, e in sections())
    tmp = tempfile.mkdtemp(prefix='kvdtune.')
    try:
        xm = os.path.join(tmp, 'tune.xm')
        shutil.copyfile(args.xm, xm)
        print(f'{args.xm}: {os.path.getsize(args.xm)} bytes; one pass should last '
              f'{expected:.1f} s ({expected / ROW_SECONDS:.0f} rows); player {args.player}')
        first = None
        for rate in (int(r) for r in args.rates.split(',')):
            out = os.path.join(tmp, f'{rate}.wav')
            render(args.player, xm, rate, out)
            got_rate, left, right = read_wav(out)
            seconds = len(left) / got_rate
            peak = max(max(left), -min(left), max(right), -min(right)) / 32768.0
            lufs, true_peak = loudness(out)
            corr, side_mid = stereo(left, right)
            print(f'  {rate:5d} Hz: length {seconds:7.2f} s = {seconds / ROW_SECONDS:7.1f} rows;'
                  f' peak {db(peak):6.2f} dBFS (true {true_peak:5.1f}); {lufs:5.1f} LUFS;'
                  f' L/R correlation {corr:4.2f}, side/mid {side_mid:5.1f} dB')
            if first is None:
                first = (out, got_rate, left, right)
        out, rate, left, right = first
        if args.sections:
            print('  order pattern  start   RMS dBFS  peak dBFS')
            for i, pat, s, e in sections():
                a, b = int(s * rate), int(e * rate)
                mono = [(x + y) / 2 for x, y in zip(left[a:b], right[a:b])]
                pk = max(max(left[a:b]), -min(left[a:b]), max(right[a:b]), -min(right[a:b]))
                print(f'  {i:5d} {pat:7d} {s:6.1f}s {db(rms(mono)):8.1f} {db(pk / 32768):9.1f}')
        if args.channels:
            print('  channel alone (xmp): RMS dBFS over one pass')
            for ch in range(make_tune.CHANNELS):
                solo = os.path.join(tmp, f'solo{ch}.wav')
                render('xmp', xm, 22050, solo, solo=ch)
                _, sl, sr = read_wav(solo)
                print(f'    {ch:2d}: {db(rms([(a + b) / 2 for a, b in zip(sl, sr)])):6.1f}')
                os.remove(solo)
        if args.peers:
            for peer in ('xmp', 'openmpt123'):
                out = os.path.join(tmp, f'{peer}.wav')
                render(peer, xm, 44100, out)
                with wave.open(out, 'rb') as w:
                    seconds = w.getnframes() / w.getframerate()
                print(f'  {peer:10s} one pass: {seconds:7.2f} s = {seconds / ROW_SECONDS:7.1f} rows'
                      ' (rendered)')
            info = subprocess.run(['openmpt123', '--info', xm], capture_output=True, text=True)
            found = re.search(r'Duration\.*:\s*(\d+):([\d.]+)', info.stdout + info.stderr)
            if found:
                seconds = 60 * int(found.group(1)) + float(found.group(2))
                print(f'  openmpt123 --info duration: {seconds:7.3f} s = '
                      f'{seconds / ROW_SECONDS:7.2f} rows')
        if args.spectrogram:
            subprocess.run(['sox', out, '-n', 'remix', '-', 'rate', '22050', 'spectrogram',
                            '-x', '1000', '-y', '200', '-z', '90', '-t',
                            'kvdintro tune, one pass', '-o', args.spectrogram], check=True)
            print(f'  spectrogram: {args.spectrogram}')
    finally:
        shutil.rmtree(tmp)


if __name__ == '__main__':
    main()
