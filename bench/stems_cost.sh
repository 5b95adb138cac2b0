#!/bin/sh
# The cost of stems beside the mix: for the module with the most channels in the shared corpora
# (or the modules given), the wall-clock seconds of `kvdplay render` to one file and with
# --stems (one file per channel, 16-bit WAV), each the best of three runs, and their ratio. The
# goal is a ratio of at most 3 for a 32-channel module. The stems' bytes are written to a folder
# under $TMPDIR, which decides much of the figure: writing 32 full-length files is most of it.
# Usage: bench/stems_cost.sh [KVDPLAY] [MODULE...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kvdplay=${1:-$root/build/default/kvdplay}
[ $# -gt 0 ] && shift
[ -x "$kvdplay" ] || { echo "stems_cost: no kvdplay at $kvdplay (cmake --build --preset default)" >&2; exit 1; }
if [ $# -eq 0 ]; then
    widest="" most=0
    for s in "$root/../shared" "$root/../../shared"; do
        [ -d "$s" ] || continue
        for m in "$s"/xm-corpus/* "$s"/module-corpus/*; do
            n=$("$kvdplay" info --json "$m" 2>/dev/null | sed -n 's/.*"channels": *\([0-9]*\).*/\1/p' | head -1)
            [ -n "$n" ] && [ "$n" -gt "$most" ] && most=$n widest=$m
        done
        break
    done
    [ -n "$widest" ] || { echo "stems_cost: no module found; name one" >&2; exit 1; }
    set -- "$widest"
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

now() { date +%s.%N; }
# Best wall-clock seconds of three runs of "$@", each starting from an empty output.
best() {
    b=""
    for run in 1 2 3; do
        rm -rf "$tmp/out" "$tmp/out.wav"
        sync
        t0=$(now)
        "$@" >/dev/null
        t1=$(now)
        b=$(awk -v a="$t0" -v z="$t1" -v b="$b" 'BEGIN { w = z - a; if (b != "" && b < w) w = b; printf "%.3f", w }')
    done
    echo "$b"
}

printf '%-40s %4s %8s %8s %6s\n' module ch mix_s stems_s ratio
for m in "$@"; do
    n=$("$kvdplay" info --json "$m" | sed -n 's/.*"channels": *\([0-9]*\).*/\1/p' | head -1)
    mix=$(best "$kvdplay" render "$m" -o "$tmp/out.wav" --quiet)
    stems=$(best "$kvdplay" render "$m" --stems "$tmp/out" --quiet)
    printf '%-40s %4s %8s %8s %6s\n' "$(basename "$m")" "$n" "$mix" "$stems" \
        "$(awk -v a="$mix" -v b="$stems" 'BEGIN { printf "%.2f", b / a }')"
done
