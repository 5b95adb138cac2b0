#!/bin/sh
# Do the math library's results differ between the native programs (glibc) and the page
# (emscripten's libc)? Builds tests/web/libm_agreement.cpp both ways, runs both (the page's under
# node) and counts, part by part, the results that are not bit for bit the same.
# Usage: tests/web/libm_agreement.sh      (needs g++, emcc and node; tools/bootstrap.sh web)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/kvd-libm-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
g++ -O2 -std=c++20 "$here/libm_agreement.cpp" -o "$work/native"
NODE_PATH=/usr/share/nodejs emcc -O2 -std=c++20 -msimd128 "$here/libm_agreement.cpp" -o "$work/web.js" \
    -sSINGLE_FILE=1 -sENVIRONMENT=node -sNODERAWFS=1
"$work/native" "$work/native.bin"
NODE_PATH=/usr/share/nodejs node "$work/web.js" "$work/web.bin"
/usr/bin/python3 - "$work/native.bin" "$work/web.bin" <<'PY'
import sys
native, web = (open(p, "rb").read() for p in sys.argv[1:3])
parts = [("the frame's sin and cos, 10 min at 1 ms", 600000 * 38), ("the cloud's set-up", 4096 * 10),
         ("the cloud's group scales", 100000), ("the player's tables and frequencies", 64 + 256 + 600 + 80000),
         ("what the frame makes of them (whole numbers, floats)", 600000 * 53)]
at = 0
for name, count in parts:
    differ = sum(1 for i in range(at, at + count) if native[8 * i:8 * i + 8] != web[8 * i:8 * i + 8])
    print(f"{name:<52} {count:>9} results, {differ:>7} differ")
    at += count
PY
