#!/bin/sh
# Renders every module that kvdplay reads (XM, MOD, S3M, IT) of the shared corpora with kvdplay
# render, openmpt123 --render (linear interpolation: --filter 2) and xmp -o (-i linear), all at
# 44100 Hz 16-bit stereo, and prints each one's speed as x realtime (seconds of sound rendered per
# second of wall-clock time) and kvdplay's speed over the faster peer's; each figure is the best
# of several runs (see timed). The peers are Debian packages used as black boxes; each renders
# its own idea of the song's length.
# Then the goals are checked per format (no module below 1.5x the faster peer; the median at
# least 2.5x for XM, 2x for MOD and S3M; for IT the median at least 1.5x and none below 1x), and the per-process cost of start-up is shown: CPU and
# wall time of kvdplay render and of xmp on the shortest module (by its length), averaged over
# 20 runs each.
# Usage: bench/compare_peers.sh [KVDPLAY] [CORPUS_DIR...]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
kvdplay=${1:-$root/build/default/kvdplay}
[ $# -gt 0 ] && shift
corpora="$*"
if [ -z "$corpora" ]; then   # ../shared beside the repository, or beside a worktree's parent
    for s in "$root/../shared" "$root/../../shared"; do
        [ -d "$s" ] && corpora="$s/xm-corpus $s/module-corpus" && break
    done
fi
rate=44100

"$root/tools/bootstrap.sh" peers
[ -x "$kvdplay" ] || { echo "compare_peers: no kvdplay at $kvdplay (cmake --build --preset default)" >&2; exit 1; }
for corpus in $corpora; do
    [ -d "$corpus" ] || { echo "compare_peers: no corpus at $corpus" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

now() { date +%s.%N; }
# seconds of sound in a WAV file
duration() { soxi -D "$1" 2>/dev/null || echo 0; }
# x realtime from sound seconds and wall seconds
speed() { awk -v s="$1" -v w="$2" 'BEGIN { if (w > 0) printf "%.0f", s / w; else print "inf" }'; }

# Runs "$@" at least three times, and again while the runs so far have taken less than a second
# in all (at most 20 runs), and prints the shortest wall-clock seconds: the run least disturbed by
# whatever else the machine is doing. A render of a few milliseconds gets enough runs to find a
# quiet moment; the same rule holds for every renderer. The command's output goes to $tmp/log.
timed() {
    best=""
    total=0
    run=0
    while [ $run -lt 3 ] || { [ $run -lt 20 ] && awk -v t="$total" 'BEGIN { exit !(t < 1) }'; }; do
        run=$((run + 1))
        t0=$(now)
        "$@" >"$tmp/log" 2>&1 || { echo "compare_peers: failed: $*" >&2; cat "$tmp/log" >&2; }
        t1=$(now)
        total=$(awk -v a="$t0" -v b="$t1" -v t="$total" 'BEGIN { printf "%.4f", t + b - a }')
        best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { w = b - a; if (best != "" && best < w) w = best; printf "%.4f", w }')
    done
    echo "$best"
}

# Each renderer starts from no output file (openmpt123 refuses to replace one). The module is
# $tmp/m.EXT, its extension that of the original.
render_kvdplay() { rm -f "$tmp/k.wav"; "$kvdplay" render "$tmp/m.$ext" -o "$tmp/k.wav" --rate $rate --quiet; }
render_openmpt123() {
    rm -f "$tmp/m.$ext.wav"
    openmpt123 --render --quiet --samplerate $rate --channels 2 --no-float --dither 0 --filter 2 "$tmp/m.$ext"
}
render_xmp() { rm -f "$tmp/x.wav"; xmp --quiet -i linear -f $rate -o "$tmp/x.wav" "$tmp/m.$ext"; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-50s %-4s %8s %10s %10s %10s %8s\n' module fmt seconds kvdplay openmpt123 xmp ratio
: >"$tmp/ratios"
for module in $(for corpus in $corpora; do ls "$corpus"/*.xm "$corpus"/*.mod "$corpus"/*.s3m "$corpus"/*.it 2>/dev/null || true; done); do
    name=$(basename "$module")
    ext=${name##*.}
    # The peers write next to their input, so each works on its own copy in the temporary folder.
    cp "$module" "$tmp/m.$ext"
    wk=$(timed render_kvdplay)
    wo=$(timed render_openmpt123)
    wx=$(timed render_xmp)
    sk=$(duration "$tmp/k.wav")
    so=$(duration "$tmp/m.$ext.wav")
    sx=$(duration "$tmp/x.wav")
    xk=$(speed "$sk" "$wk")
    xo=$(speed "$so" "$wo")
    xx=$(speed "$sx" "$wx")
    ratio=$(awk -v k="$xk" -v o="$xo" -v x="$xx" 'BEGIN { p = o > x ? o : x; if (p > 0) printf "%.2f", k / p; else print "-" }')
    echo "$ext $ratio" >>"$tmp/ratios"
    if [ -z "${shortest:-}" ] || awk -v a="$sk" -v b="$shortest_seconds" 'BEGIN { exit !(a < b) }'; then
        shortest=$module
        shortest_seconds=$sk
    fi
    printf '%-50s %-4s %8.1f %9sx %9sx %9sx %8s\n' "$name" "$ext" "$sk" "$xk" "$xo" "$xx" "$ratio"
    rm -f "$tmp/k.wav" "$tmp/m.$ext.wav" "$tmp/x.wav" "$tmp/m.$ext"
done
for format in xm mod s3m it; do
    grep -q "^$format " "$tmp/ratios" || continue
    goal=2; [ $format = xm ] && goal=2.5
    floor=1.5; [ $format = it ] && goal=1.5 && floor=1
    median=$(awk -v f=$format '$1 == f { print $2 }' "$tmp/ratios" | median)
    lowest=$(awk -v f=$format '$1 == f { print $2 }' "$tmp/ratios" | sort -g | head -1)
    awk -v f=$format -v m="$median" -v l="$lowest" -v g=$goal -v fl=$floor 'BEGIN {
        printf "%s: median ratio (kvdplay x realtime / faster peer'"'"'s) %s (>= %s: %s), lowest %s (>= %s: %s)\n",
            f, m, g, (m >= g ? "met" : "NOT met"), l, fl, (l >= fl ? "met" : "NOT met") }'
done

# --- Start-up: the whole cost of one process on the shortest module ---
ext=${shortest##*.}
cp "$shortest" "$tmp/m.$ext"
runs=20
# CPU (user + system of the children) and wall milliseconds per run of "$@", from the shell's times.
per_process() {
    t0=$(now)
    cpu=$( (for _ in $(seq $runs); do "$@" >/dev/null 2>&1; done; times) | tail -1 |
        awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); s += p[1] * 60 + p[2] } print s }')
    t1=$(now)
    awk -v c="$cpu" -v a="$t0" -v b="$t1" -v n=$runs 'BEGIN { printf "%5.1f ms CPU, %5.1f ms wall", c * 1000 / n, (b - a) * 1000 / n }'
}
echo "start-up and render of $(basename "$shortest") ($shortest_seconds s), per process over $runs runs (an rm included):"
echo "  kvdplay render: $(per_process render_kvdplay)"
echo "  xmp:            $(per_process render_xmp)"
