#!/usr/bin/python3
"""Plays every module of an XM corpus once through `kvdplay render` and through the Debian
players openmpt123 and xmp (run as black boxes), and compares one pass's length and loudness.

Usage: tools/corpus_compare.py [--kvdplay PATH] [--corpus DIR] [--rate HZ] [--limit PERCENT]
Prints a table; exits non-zero when kvdplay crashed or hung on a module, or when a length differs
from xmp's by more than the limit (default 0.5 %) and the module is not listed in EXPLAINED.
Needs the `peers` packages (tools/bootstrap.sh peers). Work files go to a temporary directory.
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


def wav_figures(path):
    """(seconds, RMS level in dBFS) of a 16-bit PCM WAV file."""
    with wave.open(path, "rb") as w:
        if w.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16-bit PCM")
        frames = w.getnframes()
        rate = w.getframerate()
        total = 0.0
        count = 0
        while True:
            chunk = w.readframes(1 << 16)
            if not chunk:
                break
            values = array.array("h", chunk)
            if sys.byteorder != "little":
                values.byteswap()
            total += sum(v * v for v in values)
            count += len(values)
    rms = math.sqrt(total / count) if count else 0.0
    level = 20 * math.log10(rms / 32768) if rms > 0 else -math.inf
    return frames / rate, level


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
    local = os.path.join(work, "module.xm")
    shutil.copyfile(module, local)
    outputs = {
        "ours": ([kvdplay, "render", local, "-o", "ours.wav", "--rate", str(rate), "--quiet"], "ours.wav"),
        "xmp": (["xmp", "--quiet", "-f", str(rate), "-o", "xmp.wav", local], "xmp.wav"),
        "openmpt": (["openmpt123", "--quiet", "--render", "--samplerate", str(rate), "--no-float",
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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kvdplay", default=os.path.join(ROOT, "build", "default", "kvdplay"))
    parser.add_argument("--corpus", default=os.path.join(ROOT, "..", "shared", "xm-corpus"))
    parser.add_argument("--rate", type=int, default=44100)
    parser.add_argument("--limit", type=float, default=0.5, help="length difference in percent")
    args = parser.parse_args()
    for tool in ("xmp", "openmpt123"):
        if not shutil.which(tool):
            sys.exit(f"corpus_compare: {tool} is missing; run tools/bootstrap.sh peers")
    if not os.access(args.kvdplay, os.X_OK):
        sys.exit(f"corpus_compare: no kvdplay at {args.kvdplay}; build it first")
    modules = sorted(f for f in os.listdir(args.corpus) if f.lower().endswith(".xm"))
    if not modules:
        sys.exit(f"corpus_compare: no modules in {args.corpus}")

    failures = 0
    print(f"| module | ours s | xmp s | diff % | openmpt s | loudness ours-xmp dB | note |")
    print(f"|---|---:|---:|---:|---:|---:|---|")
    with tempfile.TemporaryDirectory(prefix="kvd-corpus-") as work:
        for name in modules:
            figures = render_all(os.path.join(args.corpus, name), work, args.kvdplay, args.rate)
            ours, xmp, openmpt = figures["ours"], figures["xmp"], figures["openmpt"]
            cell = lambda f, i: f"{f[i]:.2f}" if isinstance(f, tuple) else f
            diff = loud = "-"
            note = ""
            if isinstance(ours, str):
                failures += 1
                note = "kvdplay " + ours
            elif isinstance(xmp, tuple):
                percent = 100.0 * (ours[0] - xmp[0]) / xmp[0] if xmp[0] else 0.0
                diff = f"{percent:+.2f}"
                loud = f"{ours[1] - xmp[1]:+.1f}"
                if abs(percent) > args.limit:
                    note = EXPLAINED.get(name, "UNEXPLAINED")
                    if name not in EXPLAINED:
                        failures += 1
            print(f"| {name} | {cell(ours, 0)} | {cell(xmp, 0)} | {diff} | {cell(openmpt, 0)} | {loud} | {note} |",
                  flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
