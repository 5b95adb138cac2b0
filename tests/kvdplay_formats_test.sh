#!/bin/sh
# kvdplay render's file formats and what is heard: FLAC, Ogg Vorbis, Opus and MP3 read back by
# sox and ffprobe, FLAC and 24-bit samples against the float render, the gain before clipping,
# stems summed against the mix, mute as the mix minus that channel's stem, --start, the
# interpolation kernels, and every bad value of the new options (exit 2, nothing written).
# Usage: kvdplay_formats_test.sh KVDPLAY TEST_DATA_DIR
. "$(dirname "$0")/kvdplay_test_setup.sh"

vor=$data/vor--mph.xm
s3m=$data/monsterz-data--music.s3m
only() {
    have=$(ls -A "$1" | sort | tr '\n' ' ')
    shift
    want=$([ $# -gt 0 ] && printf '%s\n' "$@" | sort | tr '\n' ' ')
    [ "$have" = "$want" ] || fail "holds '$have', expected '$want'"
}
cd "$tmp" || exit 1

# --- Bad values: exit 2 with the reason, nothing written ---
while IFS='|' read -r pattern args; do
    # shellcheck disable=SC2086
    expect 2 "$pattern" render "$vor" $args
done <<'EOT'
no format has that extension; kvdplay writes .wav, .flac|-o x.aiff
names a FLAC file, but --format says WAV|-o x.flac --format wav
--format needs wav, flac, ogg, opus or mp3|-o x.wav --format aiff
--format needs|-o x.wav --format flac,
FLAC holds s16 or s24 samples, not f32|-o x.flac --format f32
Opus takes the rates 8000, 12000, 16000, 24000 and 48000 Hz|-o x.opus --rate 44100
is encoded from the full-resolution frames|-o x.ogg --format s24
--mute needs channels from 1 to 64|-o x.wav --mute 0
--mute needs channels|-o x.wav --mute 65
--mute needs channels|-o x.wav --mute 1,,2
--mute needs channels|-o x.wav --mute 3-1
--mute needs channels|-o x.wav --mute a
--solo needs channels|-o x.wav --solo -1
--solo needs channels|-o x.wav --solo
--start needs a time \(90s, 1:30\) or an order|-o x.wav --start 256
--start needs a time|-o x.wav --start 1:60
--start needs a time|-o x.wav --start -5s
--start needs a time|-o x.wav --start 1:2:3:4
--start needs a time|-o x.wav --start xs
--interpolation needs nearest, linear, cubic or sinc|-o x.wav --interpolation spline
--interpolation needs|-o x.wav --interpolation
--gain needs a number of decibels from -60 to 24|-o x.wav --gain 25
--stereo needs a percentage|-o x.wav --stereo -1
--loop-until needs a number of seconds, more than 0|-o x.wav --loop-until 0
--loop-until needs|-o x.wav --loop-until soon
--fade needs a number of seconds from 0 to 600|-o x.wav --fade 601
--fade needs|-o x.wav --fade
--subsong needs a number from 1 to 256|-o x.wav --subsong 0
--subsong and --start ORDER do not go together|-o x.wav --subsong 1 --start 2
--stems needs a folder|--stems
--stems writes into its folder; it takes no -o|--stems d -o x.wav
--stems-by needs channel or instrument|--stems d --stems-by sample
--stems-by and --skip-silent go with --stems|-o x.wav --skip-silent
--stems-by and --skip-silent go with --stems|-o x.wav --stems-by instrument
'x.flac' looks like an output: name it with -o|x.flac
EOT
expect 2 '--stems takes one module' render "$vor" "$s3m" --stems d
only .
# Values the song refutes: exit 1, nothing written.
expect 1 'channel 9 is not in the song: it has 8 channels' render "$vor" -o x.wav --mute 9
expect 1 'channel 64 is not in the song: it has 8 channels' render "$vor" -o x.wav --mute 1,40-64
expect 1 "--start 14 is past the song's last order \(13\)" render "$vor" -o x.wav --start 14
expect 1 'channel 9 is not in the song' render "$vor" --stems d --solo 9
expect 1 '--subsong 2: the song has 1 subsong' render "$vor" -o x.wav --subsong 2
expect 1 '--start 1:40 is past the end \(1:38, 1 pass\)' render "$vor" -o x.wav --start 100s
printf 'x' > plain
expect 1 "--stems 'plain' is not a folder" render "$vor" --stems plain
expect 1 "cannot make the folder 'no/such': No such file" render "$vor" --stems no/such
only . plain
rm plain

# --- Each format, read back: length, rate, channels, tags ---
while read -r name args; do
    # shellcheck disable=SC2086
    "$kvdplay" render "$vor" -q --seconds 4 -o "$name" $args || fail "render -o $name $args"
done <<'EOT'
s16.wav --format f32,s16
f32.wav --format f32
s24.flac --format s24
s16.flac
vor.ogg
vor.opus
vor.mp3
mono.flac --mono
flac-stream --format flac
EOT
"$kvdplay" render "$vor" -q --seconds 4 --format flac -o - | cat > piped.flac || fail "render -o - --format flac"
only . s16.wav f32.wav s24.flac s16.flac vor.ogg vor.opus vor.mp3 mono.flac flac-stream piped.flac
while read -r file codec rate channels; do
    # Ogg keeps its tags with the stream, the others with the file.
    probe=$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels:format=duration:format_tags=title,comment:stream_tags=title,comment -of default=nw=1 "$file")
    for want in "codec_name=$codec" "sample_rate=$rate" "channels=$channels"; do
        printf '%s\n' "$probe" | grep -qx "$want" || fail "$file: no $want in: $probe"
    done
    case $file in *.wav) ;; *)
        printf '%s\n' "$probe" | grep -qix 'TAG:title=VoR Theme' || fail "$file: no title tag in: $probe"
        printf '%s\n' "$probe" | grep -qix 'TAG:comment=tracker: MilkyTracker' || fail "$file: no tracker tag in: $probe" ;;
    esac
    seconds=$(printf '%s\n' "$probe" | sed -n 's/^duration=//p')
    awk -v s="$seconds" 'BEGIN { exit !(s >= 3.99 && s <= 4.06) }' || fail "$file: $seconds s, not 4"
done <<'EOT'
s24.flac flac 44100 2
s16.flac flac 44100 2
vor.ogg vorbis 44100 2
vor.opus opus 48000 2
vor.mp3 mp3 44100 2
mono.flac flac 44100 1
flac-stream flac 44100 2
EOT
ffprobe -v error -show_entries stream=codec_name -of csv=p=0 piped.flac | grep -qx flac || fail "render -o - --format flac is no FLAC"
# FLAC 16 is the s16 render to the bit; FLAC 24 the float render within a 24-bit step.
sox s16.flac -t raw s16-flac.raw && tail -c +45 s16.wav > s16.raw
cmp -s s16-flac.raw s16.raw || fail "FLAC 16 differs from the s16 render"
sox s24.flac -t f32 s24-flac.raw && tail -c +45 f32.wav > f32.raw
/usr/bin/python3 - <<'PY' || fail "FLAC 24 is not the float render"
import struct
a = open("s24-flac.raw", "rb").read(); b = open("f32.raw", "rb").read()
assert len(a) == len(b), (len(a), len(b))
x = struct.unpack("<%df" % (len(a) // 4), a); y = struct.unpack("<%df" % (len(b) // 4), b)
worst = max(abs(p - q) for p, q in zip(x, y))
assert worst <= 1 / 8388608, worst
assert any(y)
PY
# -o - with --format streams it, the same samples as the file. (A stream's header cannot be
# completed at the end, so its length is left open there.)
ffmpeg -v error -i piped.flac -f s16le piped.raw || fail "ffmpeg cannot read the FLAC stream"
cmp -s piped.raw s16.raw || fail "FLAC through a pipe differs from the s16 render"
rm -f ./*.raw

# --- A song that plays no row (an order list of skip and end marks): an empty file that opens ---
/usr/bin/python3 - "$s3m" <<'PY' || fail "cannot write the marks-only S3M"
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
orders = struct.unpack_from("<H", d, 0x20)[0]
d[0x60:0x60 + orders] = bytes([0xFE] * (orders - 1) + [0xFF])
open("marks.s3m", "wb").write(d)
PY
"$kvdplay" info marks.s3m | grep -q '^Length: *0:00.000' || fail "info marks.s3m: $("$kvdplay" info marks.s3m | grep Length)"
for ext in wav flac ogg opus mp3; do
    "$kvdplay" render marks.s3m -q -o "marks.$ext" || fail "render marks.s3m -o marks.$ext"
    ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "marks.$ext" | grep -q . || fail "marks.$ext does not open"
done
[ "$(stat -c %s marks.wav)" -eq 44 ] || fail "marks.wav holds frames"
rm -f marks.*

# --- The gain before clipping: +18 dB goes past full scale, and f32 keeps what goes past ---
"$kvdplay" render "$vor" -q --seconds 4 -o loud.wav --format f32 --gain 18 || fail "--gain 18 f32"
/usr/bin/python3 - <<'PY' || fail "--gain on float frames"
import struct
def rd(p):
    d = open(p, "rb").read()[44:]
    return struct.unpack("<%df" % (len(d) // 4), d)
f, loud = rd("f32.wav"), rd("loud.wav")
g = 10 ** (18 / 20)
assert max(abs(a * g - b) for a, b in zip(f, loud)) < 1e-5
assert max(map(abs, loud)) > 1.0, "nothing went past full scale: the test shows nothing"
PY

# --- Stems: one per channel, as long as the mix, summing to it; mute is mix minus the stem ---
"$kvdplay" render "$vor" -q --rate 8000 --format f32 -o mix.wav
"$kvdplay" render "$vor" -q --rate 8000 --format f32 --mute 1,3 -o muted.wav
"$kvdplay" render "$vor" -q --rate 8000 --format f32 --solo 1,3 -o solo.wav
"$kvdplay" render "$vor" -q --rate 8000 --format f32 --stems stems || fail "--stems"
"$kvdplay" render "$vor" -q --stems-by instrument --skip-silent --format f32 --stems by-instrument || fail "--stems-by instrument"
"$kvdplay" render "$vor" -q --format f32 -o whole.wav
only stems channel-01.wav channel-02.wav channel-03.wav channel-04.wav channel-05.wav channel-06.wav channel-07.wav channel-08.wav
only by-instrument instrument-01.wav instrument-04.wav instrument-05.wav instrument-06.wav instrument-07-slow.wav
/usr/bin/python3 - <<'PY' || fail "stems do not add up to the mix"
import glob, struct
def rd(p):
    d = open(p, "rb").read()[44:]
    return struct.unpack("<%df" % (len(d) // 4), d)
def near(a, b, what):
    assert len(a) == len(b), what
    worst = max(abs(x - y) for x, y in zip(a, b))
    assert worst < 1e-6, "%s: off by %g" % (what, worst)
mix = rd("mix.wav")
stems = [rd(p) for p in sorted(glob.glob("stems/*.wav"))]
near(mix, [sum(v) for v in zip(*stems)], "channel stems")
near(rd("muted.wav"), [m - a - c for m, a, c in zip(mix, stems[0], stems[2])], "--mute 1,3")
near(rd("solo.wav"), [a + c for a, c in zip(stems[0], stems[2])], "--solo 1,3")
assert sum(max(map(abs, s)) > 0 for s in stems) >= 4, "most stems are silent: the sum shows little"
assert max(map(abs, stems[0])) > 0 and max(map(abs, stems[2])) > 0, "the muted channels are silent"
near(rd("whole.wav"), [sum(v) for v in zip(*[rd(p) for p in sorted(glob.glob("by-instrument/*.wav"))])], "instrument stems")
PY
# An existing stem is not written over without --force; nothing else is left.
expect 1 "'stems/channel-01.wav' exists; add --force" render "$vor" -q --seconds 1 --stems stems
ls -A stems | grep -q part && fail "a temporary stem was left behind"

# --- --start: a time gives the tail of the whole render; an order plays from there ---
"$kvdplay" render "$vor" -q --seconds 6 -o six.wav
"$kvdplay" render "$vor" -q --start 2.5s --seconds 3.5 -o tail.wav
"$kvdplay" render "$vor" -q --start 0:02.5 --seconds 3.5 -o tail2.wav
cmp -s tail.wav tail2.wav || fail "--start 2.5s and 0:02.5 differ"
cmp -s -n $((3 * 44100 * 4)) -i $((44 + 110250 * 4)):44 six.wav tail.wav || fail "--start 2.5s is not the render from 2.5 s"
"$kvdplay" render "$vor" -q --start 13 -o last.wav || fail "--start 13"
[ "$(stat -c %s last.wav)" -lt "$(stat -c %s whole.wav)" ] || fail "--start 13 is not shorter than the whole song"

# --- Long sessions: --loop-until adds whole passes; --fade goes on past the end, to silence ---
beat=$data/clanlib-doc--clanbeat.xm   # one pass: 1.45 s
"$kvdplay" render "$beat" -q -o pass.wav
"$kvdplay" render "$beat" -q -o until.wav --loop-until 4
"$kvdplay" render "$beat" -q -o three.wav --repeat 3
cmp -s until.wav three.wav || fail "--loop-until 4 of a 1.45 s song is not 3 passes"
"$kvdplay" render "$beat" -q -o faded.wav --fade 2 --format f32
"$kvdplay" render "$beat" -q -o - --fade 2 | cat > faded-stream.wav
"$kvdplay" render "$beat" -q -o twice.wav --repeat 2 --format f32
/usr/bin/python3 - <<'PY' || fail "--fade"
import struct
def rd(p):
    b = open(p, "rb").read()
    d = b[44:]
    return struct.unpack("<%df" % (len(d) // 4), d) if b[20] == 3 else struct.unpack("<%dh" % (len(d) // 2), d)
f, two, s = rd("faded.wav"), rd("twice.wav"), rd("faded-stream.wav")
n = len(rd("pass.wav"))
assert len(f) == n + 2 * 44100 * 2 and len(s) == len(f), (len(f), len(s))
assert f[:n] == two[:n], "the pass before the fade changed"
# Halfway through the fade, half the level; the last frames are silent.
mid = n + 44100 * 2
assert abs(f[mid] - two[mid] * 0.5) < 1e-6 and abs(f[mid + 1] - two[mid + 1] * 0.5) < 1e-6
assert max(map(abs, f[-8:])) < 1e-4
assert max(map(abs, two[n:n + 4410])) > 0, "the song is silent where it fades: the test shows nothing"
PY

# --- info: each sample's bit depth and loop, the subsongs (one here), in text and JSON ---
expect 0 '^ +0 +anis.wav +100 frames, 8-bit, forward loop 0..100$' info "$vor"
"$kvdplay" info --json "$vor" "$s3m" | /usr/bin/python3 -c '
import json, sys
vor, s3m = json.load(sys.stdin)
assert vor["subsongs"] == [{"number": 1, "first_order": 0, "length_seconds": 97.92}], vor["subsongs"]
assert vor["message"] is None
sample = vor["instruments"][1]["samples"][0]
assert (sample["bits"], sample["loop"], sample["loop_start"], sample["loop_length"]) == (8, "forward", 0, 100), sample
assert all("bits" in s for s in s3m["samples"] if s["frames"]), s3m["samples"]
' || fail "info --json lacks the samples' facts or the subsongs"
"$kvdplay" render "$vor" -q --subsong 1 --seconds 2 -o sub.wav
"$kvdplay" render "$vor" -q --seconds 2 -o nosub.wav
cmp -s sub.wav nosub.wav || fail "--subsong 1 is not the song from its start"

# --- Subsongs past an S3M's end marks: info finds each, and a render of one plays that part alone
# (one pass as long as info says, not running on into the first subsong's orders) ---
/usr/bin/python3 - "$s3m" parts.s3m <<'PY'
import sys
d = bytearray(open(sys.argv[1], "rb").read())
count = d[0x20] | d[0x21] << 8
orders = [0, 1, 255, 2, 3, 254, 4, 255, 5]   # three parts: 0 1 | 2 3 (skip) 4 | 5
d[0x60:0x60 + count] = bytes(orders + [255] * (count - len(orders)))
open(sys.argv[2], "wb").write(d)
PY
expect 0 '^ +2  from order   3 ' info parts.s3m
expect 0 ' 2:--- 3:2 4:3 5:\+\+\+ 6:4 ' info parts.s3m
"$kvdplay" info --json parts.s3m > parts.json
for k in 1 2 3; do
    "$kvdplay" render parts.s3m -q --subsong "$k" -o "part$k.wav"
    /usr/bin/python3 - parts.json "part$k.wav" "$k" <<'PY' || fail "--subsong $k of parts.s3m is not the part info gives"
import json, sys
subsongs = json.load(open(sys.argv[1]))[0]["subsongs"]
k = int(sys.argv[3])
assert [s["first_order"] for s in subsongs] == [0, 3, 8], subsongs
frames = (len(open(sys.argv[2], "rb").read()) - 44) // 4
assert abs(frames / 44100 - subsongs[k - 1]["length_seconds"]) < 0.001, (frames / 44100, subsongs[k - 1])
PY
done
# From the second part's start the whole song runs on round into the first part: as long as
# the two parts together, so the second subsong alone stopped where the first one's orders begin.
"$kvdplay" render parts.s3m -q --start 3 -o from3.wav
/usr/bin/python3 - part1.wav part2.wav from3.wav <<'PY' || fail "--subsong 2 of parts.s3m runs on into the first subsong"
import sys
one, two, both = ((len(open(name, "rb").read()) - 44) // 4 for name in sys.argv[1:])
assert two < both and abs(one + two - both) < 4410, (one, two, both)
PY

# --- Interpolation: linear is the default to the bit; the others differ from it and each other ---
"$kvdplay" render "$vor" -q --seconds 3 -o linear.wav --interpolation linear
"$kvdplay" render "$vor" -q --seconds 3 -o default.wav
cmp -s linear.wav default.wav || fail "--interpolation linear is not the default"
for k in nearest cubic sinc; do
    "$kvdplay" render "$vor" -q --seconds 3 -o "$k.wav" --interpolation "$k" || fail "--interpolation $k"
    cmp -s "$k.wav" linear.wav && fail "--interpolation $k gives the linear render"
    [ "$(stat -c %s "$k.wav")" -eq "$(stat -c %s linear.wav)" ] || fail "--interpolation $k changes the length"
done
cmp -s cubic.wav sinc.wav && fail "cubic and sinc give the same render"

[ "$failures" -eq 0 ] && echo "kvdplay formats: all passed"
exit "$failures"
