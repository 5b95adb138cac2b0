#!/bin/sh
# kvdplay render: usage errors (exit 2), files that do not load or cannot be written (exit 1,
# nothing left behind), the WAV header, --seconds, one pass, and the output as second argument.
# Usage: kvdplay_render_test.sh KVDPLAY TEST_DATA_DIR
set -u
kvdplay=$1
data=$2
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

expect() {   # expect EXIT_CODE PATTERN ARGS...
    want=$1 pattern=$2
    shift 2
    out=$("$kvdplay" "$@" 2>&1)
    got=$?
    [ "$got" -eq "$want" ] || { fail "kvdplay $*: exit $got, expected $want"; echo "$out"; return; }
    printf '%s\n' "$out" | grep -Eq -- "$pattern" || { fail "kvdplay $*: no line matching '$pattern'"; echo "$out"; }
}

# A little-endian field of the file: u16 FILE OFFSET / u32 FILE OFFSET
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }

expect 0 '^Usage: kvdplay render IN.xm -o OUT.wav' render --help
expect 2 'render needs a module file' render
expect 2 'render needs an output file' render "$data/vor--mph.xm"
expect 2 -- '--rate needs a whole number of Hz from 8000 to 192000' render "$data/vor--mph.xm" -o "$tmp/x.wav" --rate 7999
expect 2 -- '--rate needs' render "$data/vor--mph.xm" -o "$tmp/x.wav" --rate 192001
expect 2 -- '--seconds needs' render "$data/vor--mph.xm" -o "$tmp/x.wav" --seconds -1
expect 2 "unknown option '--bogus'" render "$data/vor--mph.xm" -o "$tmp/x.wav" --bogus
expect 2 'too long for a WAV file' render "$data/vor--mph.xm" -o "$tmp/x.wav" --seconds 100000
expect 1 "cannot read '.*no-such.xm'" render "$data/no-such.xm" -o "$tmp/x.wav"
expect 1 'does not load: not an XM module' render "$data/LICENSES.md" -o "$tmp/x.wav"
expect 1 "cannot write '$tmp/no-dir/x.wav'" render "$data/vor--mph.xm" -o "$tmp/no-dir/x.wav"
[ -e "$tmp/x.wav" ] && fail "a failed render left $tmp/x.wav behind"

# 1.5 s at 8000 Hz: exactly 12000 frames, behind a 44-byte PCM header.
"$kvdplay" render "$data/vor--mph.xm" -o "$tmp/short.wav" --rate 8000 --seconds 1.5 --quiet || fail "render --seconds"
[ "$(stat -c %s "$tmp/short.wav")" -eq $((44 + 12000 * 4)) ] || fail "1.5 s at 8000 Hz is not 12000 frames"
[ "$(head -c 4 "$tmp/short.wav")" = RIFF ] || fail "no RIFF tag"
[ "$(u32 "$tmp/short.wav" 4)" -eq $((36 + 48000)) ] || fail "RIFF size"
[ "$(u16 "$tmp/short.wav" 20)" -eq 1 ] || fail "not PCM"
[ "$(u16 "$tmp/short.wav" 22)" -eq 2 ] || fail "not stereo"
[ "$(u32 "$tmp/short.wav" 24)" -eq 8000 ] || fail "rate"
[ "$(u32 "$tmp/short.wav" 28)" -eq 32000 ] || fail "bytes per second"
[ "$(u16 "$tmp/short.wav" 32)" -eq 4 ] || fail "block alignment"
[ "$(u16 "$tmp/short.wav" 34)" -eq 16 ] || fail "bits per sample"
[ "$(u32 "$tmp/short.wav" 40)" -eq 48000 ] || fail "data size"

# The output may be given as the second argument; the same seconds give the same bytes.
"$kvdplay" render "$data/vor--mph.xm" "$tmp/again.wav" --rate 8000 --seconds 1.5 --quiet || fail "render IN OUT"
cmp -s "$tmp/short.wav" "$tmp/again.wav" || fail "two renders differ"

# One pass: up to the first row that comes round again, the length kvdplay info reports.
"$kvdplay" render "$data/vor--mph.xm" -o "$tmp/pass.wav" --quiet || fail "render one pass"
[ "$(stat -c %s "$tmp/pass.wav")" -eq $((44 + 4318272 * 4)) ] || fail "one pass of vor--mph.xm is not 97.92 s"
"$kvdplay" info "$data/vor--mph.xm" | grep -q '^Length: *1:37.920 (one pass)$' || fail "info disagrees on the length"

[ "$failures" -eq 0 ] && echo "kvdplay render: all passed"
exit "$failures"
