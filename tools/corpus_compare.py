#!/usr/bin/python3
"""Plays every module that kvdplay reads (XM, MOD, S3M, IT) of the shared corpora once through
`kvdplay render` and through the Debian players openmpt123 and xmp (run as black boxes, each
playing the file's main song), and compares one pass's length and loudness.

Usage: tools/corpus_compare.py [--kvdplay PATH] [--corpus DIR]... [--rate HZ] [--limit PERCENT]
Prints a table; exits non-zero when kvdplay crashed or hung on a module, or when a length differs
from xmp's by more than the limit (default 0.5 %) and the module is not listed in EXPLAINED.
Needs the `peers` packages (tools/bootstrap.sh peers). Work files go to a temporary directory.

Reading the loudness columns: the three players scale their output differently, so a steady
offset means nothing; "worst second" is the largest difference of one second's level from xmp's.
Two of our own rules make quiet passages quieter than in the other players: a voice's gain is a
whole number 0..255 rounded toward zero (a channel at volume 1 gets gain 1 instead of 1.98, and
a global-volume fade ends in silence a little early), and the volume column's slides also act on
the row tick. Solo a channel (blank the others' cells) to see which one a difference comes from.
"""
import argparse
import array
import math
import os
import shutil
import subprocess
import sys
import tempfile
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TIMEOUT_SECONDS = 600

# Modules whose length differs from xmp's on purpose: the reason is in the printed note.
EXPLAINED = {}


def decibels(sum_of_squares, count):
    if count == 0 or sum_of_squares <= 0:
        return -math.inf
    return 20 * math.log10(math.sqrt(sum_of_squares / count) / 32768)


def wav_figures(path):
    """(seconds, RMS level in dBFS, RMS level of each whole second) of a 16-bit PCM WAV file."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2 or w.getnchannels() != 2:
            raise ValueError(f"{path}: not 16-bit stereo PCM")
        frames = w.getnframes()
        rate = w.getframerate()
        total = 0.0
        seconds = []
        while True:
            chunk = w.readframes(rate)
            if not chunk:
                break
            values = array.array("h", chunk)
            if sys.byteorder != "little":
                values.byteswap()
            square = sum(v * v for v in values)
            total += square
            if len(values) == 2 * rate:
                seconds.append(decibels(square, len(values)))
    return frames / rate, decibels(total, 2 * frames), seconds


def worst_second(ours, theirs):
    """The largest loudness difference in dB over the whole seconds that either plays audibly."""
    worst = 0.0
    for a, b in zip(ours, theirs):
        if max(a, b) < -50:
            continue
        a, b = max(a, -90.0), max(b, -90.0)
        if abs(a - b) > abs(worst):
            worst = a - b
    return worst


def run(command, cwd):
    try:
        result = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                timeout=TIMEOUT_SECONDS)
    except subprocess.TimeoutExpired:
        return "hung"
    if result.returncode < 0:
        return f"crashed (signal {-result.returncode})"
    if result.returncode != 0:
        return f"failed ({result.returncode}): {result.stderr.decode(errors='replace').strip()[:200]}"
    return None


def render_all(module, work, kvdplay, rate):
    """Renders one module with the three players; returns {player: (seconds, dBFS) or error}."""
    local = os.path.join(work, "module" + os.path.splitext(module)[1].lower())
    shutil.copyfile(module, local)
    outputs = {
        "ours": ([kvdplay, "render", local, "-o", "ours.wav", "--rate", str(rate), "--quiet"], "ours.wav"),
        "xmp": (["xmp", "--quiet", "-z", "0", "-f", str(rate), "-o", "xmp.wav", local], "xmp.wav"),
        "openmpt": (["openmpt123", "--quiet", "--render", "--subsong", "0", "--samplerate", str(rate), "--no-float",
                     "--output-type", "wav", "--force", local], local + ".wav"),
    }
    figures = {}
    for player, (command, output) in outputs.items():
        error = run(command, work)
        path = os.path.join(work, output)
        if error is None and not os.path.exists(path):
            error = "wrote no file"
        figures[player] = error if error else wav_figures(path)
        if os.path.exists(path):
            os.remove(path)
    os.remove(local)
    return figures


FORMATS = (".xm", ".mod", ".s3m", ".it")


def default_corpora():
    """The shared corpora beside the repository (CI), or beside the worktrees' folder."""
    for up in ("..", os.path.join("..", "..")):
        shared = os.path.normpath(os.path.join(ROOT, up, "shared"))
        if os.path.isdir(shared):
            return [os.path.join(shared, "xm-corpus"), os.path.join(shared, "module-corpus")]
    return [os.path.normpath(os.path.join(ROOT, "..", "shared", "xm-corpus"))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kvdplay", default=os.path.join(ROOT, "build", "default", "kvdplay"))
    parser.add_argument("--corpus", action="append", help="a folder of modules (again for more; default: "
                        "the shared xm-corpus and module-corpus)")
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--limit", type=float, default=0.5, help="length difference in percent")
    args = parser.parse_args()
    for tool in ("xmp", "openmpt123"):
        if not shutil.which(tool):
            sys.exit(f"corpus_compare: {tool} is missing; run tools/bootstrap.sh peers")
    if not os.access(args.kvdplay, os.X_OK):
        sys.exit(f"corpus_compare: no kvdplay at {args.kvdplay}; build it first")
    corpora = args.corpus or default_corpora()
    modules = []
    for corpus in corpora:
        if not os.path.isdir(corpus):
            sys.exit(f"corpus_compare: no corpus folder {corpus}; give one with --corpus")
        modules += sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.lower().endswith(FORMATS))
    if not modules:
        sys.exit(f"corpus_compare: no modules in {' '.join(corpora)}")

    failures = 0
    print("| module | ours s | xmp s | diff % | openmpt s | loudness ours-xmp dB | worst second dB "
          "| loudness ours-openmpt dB | note |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
    with tempfile.TemporaryDirectory(prefix="kvd-corpus-") as work:
        for module in modules:
            name = os.path.basename(module)
            figures = render_all(module, work, args.kvdplay, args.rate)
            ours, xmp, openmpt = figures["ours"], figures["xmp"], figures["openmpt"]
            cell = lambda f, i: f"{f[i]:.2f}" if isinstance(f, tuple) else f
            diff = loud = worst = loud_openmpt = "-"
            note = ""
            if isinstance(ours, str):
                failures += 1
                note = "kvdplay " + ours
            elif isinstance(xmp, tuple):
                percent = 100.0 * (ours[0] - xmp[0]) / xmp[0] if xmp[0] else 0.0
                diff = f"{percent:+.2f}"
                loud = f"{ours[1] - xmp[1]:+.1f}"
                worst = f"{worst_second(ours[2], xmp[2]):+.1f}"
                if abs(percent) > args.limit:
                    note = EXPLAINED.get(name, "UNEXPLAINED")
                    if name not in EXPLAINED:
                        failures += 1
            if isinstance(ours, tuple) and isinstance(openmpt, tuple):
                loud_openmpt = f"{ours[1] - openmpt[1]:+.1f}"
            print(f"| {name} | {cell(ours, 0)} | {cell(xmp, 0)} | {diff} | {cell(openmpt, 0)} | {loud} | {worst} "
                  f"| {loud_openmpt} | {note} |", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
