#!/bin/sh
# kvdplay play with stdin not a terminal, through SDL's disk driver (which writes what it
# plays to a file, in real time) and its dummy driver: each file plays once by default, or
# --repeat times, exactly the frames kvdplay render writes, and then play exits; a file that
# does not load is reported and the rest still play; no sound device is one line and exit 1.
# Usage: kvdplay_play_test.sh KVDPLAY TEST_DATA_DIR
. "$(dirname "$0")/kvdplay_test_setup.sh"
beat=$data/clanlib-doc--clanbeat.xm   # one pass is 1.45 s

# play ARGS... with the disk driver into $tmp/played.raw; prints the exit code. A hang is cut
# short at 60 s (an exit of 124), far beyond the few seconds these take.
play_disk() {
    rm -f "$tmp/played.raw"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/played.raw" \
        timeout 60 "$kvdplay" play "$@" </dev/null >"$tmp/play.out" 2>&1
    echo $?
}

# The frames played, after SDL's own leading and trailing silence, equal the render's.
same_as_render() {   # same_as_render WAV
    /usr/bin/python3 - "$tmp/played.raw" "$1" <<'PY'
import sys
played = open(sys.argv[1], "rb").read()
rendered = open(sys.argv[2], "rb").read()[44:]
# SDL plays whole buffers of silence before the first queued frames: skip those zeros only.
for skip in range(0, len(played) + 1, 4):
    if skip and any(played[skip - 4:skip]):
        break
    body = played[skip:skip + len(rendered)]
    if body == rendered and not any(played[skip + len(rendered):]):
        sys.exit(0)
print(f"played {len(played)} bytes; no run of them after silence equals the {len(rendered)} rendered")
sys.exit(1)
PY
}

# --- Each file once, or --repeat N times, and what is heard as render has it: the table is
# ARGUMENTS | RENDER ARGUMENTS ---
while IFS='|' read -r args render_args; do
    # shellcheck disable=SC2086
    code=$(play_disk $args "$beat")
    [ "$code" -eq 0 ] || { fail "play $args: exit $code"; cat "$tmp/play.out"; continue; }
    # shellcheck disable=SC2086
    "$kvdplay" render "$beat" -o "$tmp/r.wav" --force --quiet $render_args || fail "render $render_args"
    same_as_render "$tmp/r.wav" || fail "play $args did not play what render $render_args writes"
    grep -q "Title: Barnum Circus   Tracker: rst's SoundTracker   Length: 0:0" "$tmp/play.out" ||
        { fail "play $args did not show the title, tracker and length"; cat "$tmp/play.out"; }
done <<'EOT'
|
--repeat 1|
--repeat 3|--repeat 3
--rate 22500|--rate 22500
--mute 1|--mute 1
--solo 2 --gain -7 --stereo 40|--solo 2 --gain -7 --stereo 40
--interpolation sinc|--interpolation sinc
--start 0.5s|--start 0.5s
--start 0 --repeat 2|--start 0 --repeat 2
--loop-until 4|--loop-until 4
--repeat 2 --fade 1.5|--repeat 2 --fade 1.5
EOT

# --- Several files, one broken: the others play, the broken one is named, the exit is 1 ---
printf 'not a module' > "$tmp/broken.xm"
code=$(play_disk "$beat" "$tmp/broken.xm" "$beat")
[ "$code" -eq 1 ] || fail "play with a broken file: exit $code, expected 1"
grep -q "Playing 3/3" "$tmp/play.out" || fail "play did not go on after the broken file"
grep -q "broken.xm' does not load: not a module of a known format" "$tmp/play.out" || fail "play did not name the broken file"

# --- Folders and playlists: a folder's modules sorted by name (not its subfolders, not other
# files), an M3U8's entries relative to it ('#' lines, blank lines and URLs skipped, a folder
# in it expanded); a bare file name plays as play does ---
mkdir -p "$tmp/list/sub"
cp "$beat" "$tmp/list/b.xm"
cp "$beat" "$tmp/list/a.mod"
cp "$beat" "$tmp/list/sub/c.xm"
printf 'not a module, and short\n' > "$tmp/list/notes.txt"
printf '\357\273\277#EXTM3U\r\n\r\nsub/c.xm\r\n# a comment\r\nhttp://example.org/x.xm\r\nsub\r\n' > "$tmp/list/songs.m3u8"
SDL_AUDIODRIVER=dummy timeout 60 "$kvdplay" "$tmp/list" "$tmp/list/songs.m3u8" </dev/null >"$tmp/play.out" 2>&1
code=$?
[ "$code" -eq 0 ] || { fail "play of a folder and a playlist: exit $code"; cat "$tmp/play.out"; }
got=$(sed -n 's/^Playing \([0-9]*\/[0-9]*\): .*\/list\//\1 /p' "$tmp/play.out" | tr '\n' ';')
[ "$got" = "1/4 a.mod;2/4 b.xm;3/4 sub/c.xm;4/4 sub/c.xm;" ] || { fail "folder and playlist played '$got'"; cat "$tmp/play.out"; }
grep -q "skipped 'http://example.org/x.xm': only files are played" "$tmp/play.out" || fail "the URL in the playlist was not named"
expect 1 "cannot read '$tmp/no-such.m3u': No such file" play "$tmp/no-such.m3u"
mkdir "$tmp/empty"
expect 1 "no modules to play in '$tmp/empty'" play "$tmp/empty"

# --- The dummy driver; and a driver that does not exist, which is no sound device ---
SDL_AUDIODRIVER=dummy timeout 60 "$kvdplay" play "$beat" </dev/null >"$tmp/play.out" 2>&1
code=$?
[ "$code" -eq 0 ] || { fail "play under the dummy driver: exit $code"; cat "$tmp/play.out"; }
SDL_AUDIODRIVER=no-such-driver timeout 60 "$kvdplay" play "$beat" </dev/null >"$tmp/play.out" 2>&1
code=$?
[ "$code" -eq 1 ] || fail "play without a sound device: exit $code, expected 1"
[ "$(wc -l < "$tmp/play.out")" -eq 1 ] && grep -q '^kvdplay: no sound device: ' "$tmp/play.out" ||
    { fail "play without a sound device did not say so in one line"; cat "$tmp/play.out"; }

# --- Usage errors ---
while IFS='|' read -r pattern args; do
    # shellcheck disable=SC2086
    expect 2 "$pattern" play $args
done <<'EOT'
play needs a module file|
--repeat needs a number of times from 1 to 1000, or -1 for ever|--repeat 0 x.xm
--rate needs a whole number of Hz|--rate 5 x.xm
unknown option '--loud'|--loud x.xm
--mute needs channels from 1 to 64|--mute 0 x.xm
--solo needs channels|--solo 1- x.xm
--start needs a time|--start 1:99 x.xm
--interpolation needs|--interpolation best x.xm
--gain needs a number of decibels from -60 to 24|--gain -61 x.xm
--stereo needs a percentage|--stereo 300 x.xm
--loop-until needs a number of seconds|--loop-until 0 x.xm
--fade needs a number of seconds from 0 to 600|--fade -1 x.xm
EOT
# Values the song refutes: that file fails, exit 1.
code=$(play_disk --mute 9 "$beat")
[ "$code" -eq 1 ] || fail "play --mute 9 of a song of fewer channels: exit $code, expected 1"
grep -q "channel 9 is not in the song" "$tmp/play.out" || fail "play --mute 9 did not say why"
code=$(play_disk --start 10s "$beat")
[ "$code" -eq 1 ] || fail "play --start past the end: exit $code, expected 1"
grep -q -- "--start 0:10 is past the end" "$tmp/play.out" || fail "play --start past the end did not say so"

[ "$failures" -eq 0 ] && echo "kvdplay play: all passed"
exit "$failures"
