#!/bin/sh
# kvdplay render: usage errors, files that do not load or cannot be written, where the output
# goes (IN.xm.wav beside the input, -o, -o -), what is never written over, the WAV header, the
# sample formats and the mix options, and that s16 output stays bit-identical.
# Usage: kvdplay_render_test.sh KVDPLAY TEST_DATA_DIR
. "$(dirname "$0")/kvdplay_test_setup.sh"

# A little-endian field of the file: u16 FILE OFFSET / u32 FILE OFFSET
u16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
digest() { sha256sum < "$1" | cut -c1-64; }
# Only the listed names in the folder: leftovers FOLDER NAME...
only() {
    dir=$1
    shift
    have=$(ls -A "$dir" | sort | tr '\n' ' ')
    want=$([ $# -gt 0 ] && printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$have" = "$want" ] || fail "$dir holds '$have', expected '$want'"
}

vor=$data/vor--mph.xm
beat=$data/clanlib-doc--clanbeat.xm

# --- Usage errors: exit 2, nothing written ---
expect 0 '^Usage: kvdplay render IN' render --help
expect 2 'render needs a module file' render
expect 2 '--rate needs a whole number of Hz from 8000 to 192000' render "$vor" -o "$tmp/x.wav" --rate 7999
expect 2 '--rate needs' render "$vor" -o "$tmp/x.wav" --rate 192001
expect 2 '--seconds needs' render "$vor" -o "$tmp/x.wav" --seconds -1
expect 2 '--repeat needs a number of passes' render "$vor" -o "$tmp/x.wav" --repeat 0
expect 2 '--repeat needs' render "$vor" -o "$tmp/x.wav" --repeat -1
expect 2 '--format needs wav, flac, ogg, opus or mp3, and/or s16, s24 or f32' render "$vor" -o "$tmp/x.wav" --format u8
expect 2 '--gain needs a number of decibels' render "$vor" -o "$tmp/x.wav" --gain loud
expect 2 '--stereo needs a percentage from 0 to 200' render "$vor" -o "$tmp/x.wav" --stereo 201
expect 2 '--seconds and --repeat do not go together' render "$vor" -o "$tmp/x.wav" --seconds 1 --repeat 2
expect 2 "unknown option '--bogus'" render "$vor" -o "$tmp/x.wav" --bogus
expect 2 "unknown option '-x'" render "$vor" -x
expect 2 'too long for a WAV file' render "$vor" -o "$tmp/x.wav" --seconds 100000
expect 2 'too long for a WAV file' render "$vor" -o "$tmp/x.wav" --seconds 20000 --format f32
expect 2 '-o names the output of one module' render "$vor" "$beat" -o "$tmp/x.wav"
expect 2 "'$tmp/y.wav' looks like an output: name it with -o" render "$vor" "$tmp/y.wav"
only "$tmp"

# --- Inputs that fail: exit 1 with the reason, nothing left behind ---
expect 1 "cannot read '.*no-such.xm'" render "$data/no-such.xm" -o "$tmp/x.wav"
expect 1 'does not load: not a module of a known format' render "$data/LICENSES.md" -o "$tmp/x.wav"
expect 1 "cannot write '$tmp/no-dir/x.wav'" render "$vor" -o "$tmp/no-dir/x.wav"
expect 1 "cannot read '$tmp': it is a folder" render "$tmp" -o "$tmp/x.wav"
only "$tmp"

# --- The WAV header: 1.5 s at 8000 Hz is exactly 12000 frames behind 44 bytes ---
"$kvdplay" render "$vor" -o "$tmp/short.wav" --rate 8000 --seconds 1.5 --quiet || fail "render --seconds"
[ "$(stat -c %s "$tmp/short.wav")" -eq $((44 + 12000 * 4)) ] || fail "1.5 s at 8000 Hz is not 12000 frames"
[ "$(head -c 4 "$tmp/short.wav")" = RIFF ] || fail "no RIFF tag"
while read -r field offset want; do
    [ "$($field "$tmp/short.wav" "$offset")" -eq "$want" ] || fail "header field at $offset is not $want"
done <<EOT
u32 4 48036
u16 20 1
u16 22 2
u32 24 8000
u32 28 32000
u16 32 4
u16 34 16
u32 40 48000
EOT
only "$tmp" short.wav

# --- s16 output is bit-identical to what kvdplay rendered before these options existed ---
while read -r sum rate seconds module; do
    rm -f "$tmp/d.wav"
    if [ "$seconds" = pass ]; then
        "$kvdplay" render "$data/$module" -o "$tmp/d.wav" --rate "$rate" --quiet
    else
        "$kvdplay" render "$data/$module" -o "$tmp/d.wav" --rate "$rate" --seconds "$seconds" --quiet
    fi
    [ "$(digest "$tmp/d.wav")" = "$sum" ] || fail "render $module at $rate Hz ($seconds) changed"
done <<EOT
266c50d3b204c060d485770a02cecaf3192bf181d2d2fa0cbc0f6a18a64fd74f 44100 pass clanlib-doc--clanbeat.xm
d9e8370ed8df9c5b3b2b8b03c31cddee2e8c3f37fbf43fa5a1f5e371164d2dec 22500 pass clanlib-doc--clanbeat.xm
70e8c9292e7b4e3e020c489ebc1446a5831d9510d9303c1e40f0a133ebe5743b 44100 pass vor--mph.xm
b83b06571546be34f9f2e78c7b2bc9d76686dc5382bfb35c0e129b8b79e8f350 22500 pass vor--mph.xm
bfb87c418bebcf9a98f690b88ee138b74c369c0a85498183507a5da9bcef2564 11500 10 njam-data--dali.xm
EOT
rm -f "$tmp/d.wav"

# One pass: up to the first row that comes round again, the length kvdplay info reports.
"$kvdplay" render "$vor" -o "$tmp/pass.wav" --quiet || fail "render one pass"
[ "$(stat -c %s "$tmp/pass.wav")" -eq $((44 + 4318272 * 4)) ] || fail "one pass of vor--mph.xm is not 97.92 s"
"$kvdplay" info "$vor" | grep -q '^Length: *1:37.920 (one pass)$' || fail "info disagrees on the length"

# --- Where the output goes ---
mkdir "$tmp/songs"
cp "$beat" "$tmp/songs/a.xm"
cp "$beat" "$tmp/songs/b.xm"
printf 'not a module' > "$tmp/songs/broken.xm"
# Without -o each input gets IN.xm.wav beside it; a broken one is reported and the others done.
expect 1 "'$tmp/songs/broken.xm' does not load" render "$tmp/songs/a.xm" "$tmp/songs/broken.xm" "$tmp/songs/b.xm" --quiet
only "$tmp/songs" a.xm b.xm broken.xm a.xm.wav b.xm.wav
cmp -s "$tmp/songs/a.xm.wav" "$tmp/songs/b.xm.wav" || fail "two renders of one module differ"
[ "$(digest "$tmp/songs/a.xm.wav")" = 266c50d3b204c060d485770a02cecaf3192bf181d2d2fa0cbc0f6a18a64fd74f ] || fail "IN.xm.wav differs"

# --- Nothing is written over without --force, and the input never: exit, message, then the
# input and the existing file are as they were and no temporary file is left ---
cd "$tmp/songs" || exit 1
ln -s a.xm link.xm
ln a.xm hard.xm
echo precious > keep.wav
while IFS='|' read -r code pattern args; do
    # shellcheck disable=SC2086
    expect "$code" "$pattern" render $args --quiet
    cmp -s a.xm "$beat" || fail "render $args changed the input"
    [ "$(cat keep.wav)" = precious ] || fail "render $args changed keep.wav"
done <<'EOT'
1|'keep.wav' exists; add --force to write over it|a.xm -o keep.wav
1|'a.xm.wav' exists; add --force|a.xm
1|will not write over the input: 'a.xm' is the module being rendered|a.xm -o a.xm --force
1|will not write over the input: './a.xm'|./a.xm -o ./a.xm --force
1|will not write over the input: 'link.xm'|a.xm -o link.xm --force
1|will not write over the input: 'a.xm'|link.xm -o a.xm --force
1|will not write over the input: 'hard.xm'|a.xm -o hard.xm --force
1|will not write over the input: '../songs/a.xm'|a.xm -o ../songs/a.xm --force
EOT
only . a.xm b.xm broken.xm a.xm.wav b.xm.wav link.xm hard.xm keep.wav
# With --force an existing file is replaced whole, a link to one keeps pointing at it.
expect 0 '' render a.xm -o keep.wav --force --quiet
cmp -s keep.wav a.xm.wav || fail "--force did not replace keep.wav with the render"
ln -s keep.wav keep-link.wav
echo precious > keep.wav
expect 0 '' render a.xm -o keep-link.wav --force --quiet
[ -L keep-link.wav ] || fail "--force replaced the link itself"
cmp -s keep.wav a.xm.wav || fail "--force through a link did not write the file it points to"
only . a.xm b.xm broken.xm a.xm.wav b.xm.wav link.xm hard.xm keep.wav keep-link.wav
cd "$tmp" || exit 1

# --- -o - streams to stdout with the real size up front: the same bytes as the file ---
"$kvdplay" render "$vor" -o - --rate 22500 --quiet | cat > "$tmp/piped.wav" || fail "render -o - failed"
"$kvdplay" render "$vor" -o "$tmp/file.wav" --rate 22500 --quiet || fail "render to a file failed"
cmp -s "$tmp/piped.wav" "$tmp/file.wav" || fail "render -o - through a pipe differs from the file render"
"$kvdplay" render "$vor" -o - --rate 8000 --repeat 2 --quiet | cat > "$tmp/piped2.wav"
"$kvdplay" render "$vor" -o "$tmp/file2.wav" --rate 8000 --repeat 2 --quiet
cmp -s "$tmp/piped2.wav" "$tmp/file2.wav" || fail "render -o - --repeat 2 differs from the file render"
if command -v sox >/dev/null 2>&1; then
    length=$("$kvdplay" render "$vor" -o - --quiet | sox -t wav - -n stat 2>&1 | awk '/^Length/ { print $3 }')
    [ "$length" = 97.920000 ] || fail "sox reads $length s from render -o -, not 97.92"
else
    echo "SKIP: sox is not installed (tools/bootstrap.sh media): the sox check of render -o -"
fi

# --repeat 2 plays the song on: the first pass is its beginning, and it is longer.
"$kvdplay" render "$vor" -o "$tmp/one.wav" --rate 8000 --quiet
one=$(($(stat -c %s "$tmp/one.wav") - 44))
two=$(($(stat -c %s "$tmp/file2.wav") - 44))
[ "$two" -gt "$one" ] || fail "--repeat 2 is not longer than one pass"
cmp -s -n "$one" -i 44:44 "$tmp/one.wav" "$tmp/file2.wav" || fail "--repeat 2 does not begin with the first pass"

# --- Formats and the mix: each against the s16 render of the same seconds ---
"$kvdplay" render "$vor" -o "$tmp/s16.wav" --rate 8000 --seconds 3 --quiet
while read -r name args; do
    # shellcheck disable=SC2086
    "$kvdplay" render "$vor" -o "$tmp/$name.wav" --rate 8000 --seconds 3 --quiet $args || fail "render $args"
done <<'EOT'
f32 --format f32
s24 --format s24
mono --mono
same --gain 0 --stereo 100
gain --gain -6.0206
wide --stereo 0 --format f32
EOT
cmp -s "$tmp/s16.wav" "$tmp/same.wav" || fail "--gain 0 --stereo 100 is not the plain s16 render"
/usr/bin/python3 - "$tmp" <<'PY' || fail "a format or mix option gives the wrong samples"
import struct, sys
def read(path):
    b = open(path, "rb").read()
    tag, channels, rate, _, align, bits = struct.unpack("<HHIIHH", b[20:36])
    size = struct.unpack("<I", b[40:44])[0]
    assert size == len(b) - 44, (path, size, len(b))
    d = b[44:]
    if tag == 3:
        v = [x * 32768 for x in struct.unpack("<%df" % (len(d) // 4), d)]
    elif bits == 24:
        v = [int.from_bytes(d[i:i + 3], "little", signed=True) / 256 for i in range(0, len(d), 3)]
    else:
        v = list(struct.unpack("<%dh" % (len(d) // 2), d))
    return tag, channels, bits, v
d = sys.argv[1]
_, _, _, s16 = read(d + "/s16.wav")
L, R = s16[0::2], s16[1::2]
def near(a, b, lsb, what):
    assert len(a) == len(b), what
    worst = max(abs(x - y) for x, y in zip(a, b))
    assert worst <= lsb, "%s: off by %g" % (what, worst)
for name, tag, bits in (("f32", 3, 32), ("s24", 1, 24)):
    t, c, b, v = read(d + "/%s.wav" % name)
    assert (t, c, b) == (tag, 2, bits), name
    near(v, s16, 1, name)
t, c, b, v = read(d + "/mono.wav")
assert c == 1 and b == 16
near(v, [(l + r) / 2 for l, r in zip(L, R)], 1, "mono")
_, _, _, v = read(d + "/gain.wav")
near(v, [x / 2 for x in s16], 1, "gain -6 dB")
_, c, _, v = read(d + "/wide.wav")
near(v[0::2], [(l + r) / 2 for l, r in zip(L, R)], 1, "separation 0, left")
near(v[1::2], [(l + r) / 2 for l, r in zip(L, R)], 1, "separation 0, right")
assert any(s16), "the s16 render is silent"
PY

[ "$failures" -eq 0 ] && echo "kvdplay render: all passed"
exit "$failures"
