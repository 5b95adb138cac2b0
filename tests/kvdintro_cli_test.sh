#!/bin/sh
# kvdintro's command line: help, version, usage errors (exit 2), and a missing ffmpeg (exit 1).
# None of these cases opens a display. Usage: kvdintro_cli_test.sh KVDINTRO
set -u
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

expect() {  # expect CODE TEXT ARGS...: exit code CODE and TEXT somewhere in the output
    code=$1 text=$2
    shift 2
    (cd "$work" && env PATH="${RUN_PATH:-$PATH}" "$bin" "$@") >"$work/out" 2>&1
    got=$?
    if [ "$got" -ne "$code" ] || ! grep -q -- "$text" "$work/out"; then
        echo "FAIL: kvdintro $* -> exit $got (expected $code with '$text'):"
        cat "$work/out"
        failures=$((failures + 1))
    fi
}

expect 0 "usage: kvdintro" --help
expect 0 "kvdintro [0-9]" --version
expect 2 "unknown option --bogus" --bogus
expect 2 "usage: kvdintro" --window extra
expect 2 "--rate must be 11500, 22500 or 44100" --rate 22050
expect 2 "--rate needs a value" --rate
expect 2 "--capture needs --seconds and --fps" --capture out --fps 30
expect 2 "--fps must be a whole number" --capture out --seconds 1 --fps 29.97
expect 2 "--seconds must be" --capture out --seconds 0 --fps 30
expect 2 "do not go with --capture" --capture out --seconds 1 --fps 30 --window
expect 2 "do not go with --capture" --capture out --seconds 1 --fps 30 --scale 2
expect 2 "go with --capture" --seconds 1
expect 2 "--force goes with --capture" --window --force
expect 2 "--window and --fullscreen exclude each other" --window --fullscreen
expect 2 "--window and --fullscreen exclude each other" --fullscreen --mute --window
expect 2 "--scale must be a whole number from 1 to 8" --scale 1.5
expect 2 "--scale must be a whole number from 1 to 8" --scale 9
expect 2 "--scale must be a whole number from 1 to 8" --scale
expect 2 "does not go with --fullscreen" --scale 2 --fullscreen
expect 1 "or a file ending in .mp4, .webm, .mkv or .gif" --capture x.avi --seconds 1 --fps 10
RUN_PATH=/nonexistent expect 1 "ffmpeg is not installed" --capture out.mp4 --seconds 1 --fps 10
# --force removes exactly the names a capture writes (frame_ and five or more digits .png,
# audio.wav): each row is a name and whether it must still be there afterwards.
mkdir "$work/cap"
rows='frame_cover.png kept
frame_1.png kept
frame_0001.png kept
frame_00001.png.bak kept
notes.txt kept
frame_00007.png removed
frame_1234567.png removed
audio.wav removed'
printf '%s\n' "$rows" | while read -r name _; do echo old > "$work/cap/$name"; done
(cd "$work" && "$bin" --capture cap --seconds 1 --fps 2 --mute --force) >"$work/out" 2>&1 ||
    { echo "FAIL: capture --force into a used folder: $(cat "$work/out")"; failures=$((failures + 1)); }
bad=$(printf '%s\n' "$rows" | while read -r name fate; do
    if [ "$fate" = kept ]; then [ "$(cat "$work/cap/$name" 2>/dev/null)" = old ] || echo "$name was removed";
    else [ "$(cat "$work/cap/$name" 2>/dev/null)" != old ] || echo "$name was kept"; fi
done)
[ -z "$bad" ] || { echo "FAIL: capture --force: $bad"; failures=$((failures + 1)); }
rm -rf "$work/cap"

# A disk that fills up: the write that fails leaves no cut-short frame behind. A file size limit
# of 60 KB, set once the first frames are written (the intro's resources are bigger), stands in
# for the full disk; SIGXFSZ is ignored, so the write fails as ENOSPC would.
(cd "$work" && trap '' XFSZ && exec "$bin" --capture full --seconds 600 --fps 10 --mute) >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 600); do [ -e "$work/full/frame_00002.png" ] && break; sleep 0.05; done
prlimit --pid "$pid" --fsize=60000
wait "$pid"
got=$?
cut=$(for f in "$work"/full/frame_*.png; do [ -e "$f" ] || continue
          [ "$(tail -c 8 "$f" | head -c 4)" = IEND ] || echo "${f##*/}"; done)
if [ "$got" -ne 1 ] || [ -n "$cut" ] || ! grep -q "cannot write" "$work/out"; then
    echo "FAIL: capture onto a full disk: exit $got, cut-short frames: $cut"; cat "$work/out"; failures=$((failures + 1))
fi
rm -rf "$work/full"

# The same with sound: audio.wav (17,640 bytes a frame at 10 fps) meets the limit partway through
# a frame's sound. It is cut back to whole frames, its header counts what it holds, and the
# pictures in the folder are the ones it has sound for.
(cd "$work" && trap '' XFSZ && exec "$bin" --capture full --seconds 600 --fps 10 --rate 44100) >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 600); do [ -e "$work/full/frame_00000.png" ] && break; sleep 0.05; done
prlimit --pid "$pid" --fsize=100000
wait "$pid"
got=$?
size=$(stat -c %s "$work/full/audio.wav" 2>/dev/null || echo 0)
data=$(od -An -tu4 -j40 -N4 "$work/full/audio.wav" 2>/dev/null | tr -d ' ')
frames=$(ls "$work/full" | grep -c '^frame_')
if [ "$got" -ne 1 ] || [ $(((size - 44) % 17640)) -ne 0 ] || [ "${data:-x}" != $((size - 44)) ] ||
   [ "$frames" -ne $(((size - 44) / 17640)) ]; then
    echo "FAIL: capture with sound onto a full disk: exit $got, audio.wav $size bytes (data $data), $frames frames"
    cat "$work/out"; failures=$((failures + 1))
fi
rm -rf "$work/full"
[ -z "$(ls -A "$work" | grep -v '^out$')" ] || { echo "FAIL: files left behind: $(ls -A "$work")"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "ok: kvdintro command line"
exit "$failures"
