#!/bin/sh
# Prints a SHA-256 digest of every output the programs make from fixed inputs: each module of the
# shared corpus rendered at 44100, 22500 and 11500 Hz, and 20 s of the intro captured at 30 fps
# with the tune at each rate. Run it before and after a change that must not alter a sample or a
# pixel, and compare the two listings.
# Usage: tools/output_digests.sh [BUILD_DIR] [CORPUS_DIR]   (defaults: build/default, ../shared/xm-corpus)
set -eu
build=${1:-build/default}
corpus=${2:-../shared/xm-corpus}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvd-digests-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

for module in "$corpus"/*.xm; do
    for rate in 44100 22500 11500; do
        "$build/kvdplay" render "$module" -o "$work/out.wav" --rate "$rate" --quiet >/dev/null
        echo "$(sha256sum < "$work/out.wav" | cut -c1-64)  render $rate $(basename "$module")"
        rm -f "$work/out.wav"
    done
done
for rate in 44100 22500 11500; do
    "$build/kvdintro" --capture "$work/cap" --seconds 20 --fps 30 --rate "$rate" >/dev/null
    echo "$(cat "$work"/cap/frame_*.png | sha256sum | cut -c1-64)  capture $rate frames ($(ls "$work/cap" | grep -c '^frame_'))"
    echo "$(sha256sum < "$work/cap/audio.wav" | cut -c1-64)  capture $rate audio.wav"
    rm -rf "$work/cap"
done
