#!/bin/sh
# Every way a signal ends a run, one table: each program (kvdplay render and play, kvdintro's
# capture into a folder and into an .mp4, the intro's window) by each stop signal, sent early
# (as it starts) and late (while it works). Each run must end with status 128 + the signal and
# leave nothing it did not finish: no .part file, no cut-short PNG, no work folder in TMPDIR, the
# old output kept, and for play on a terminal the terminal's settings exactly as they were.
# Then the terminal's stop and go on (Ctrl-Z, fg) and signals ignored at start.
#
# The window rows need Xvfb and xdotool (tools/bootstrap.sh e2e) and the .mp4 rows ffmpeg; rows
# whose tools are missing are skipped and named. Programs are started with the stop signals at
# their defaults (a shell's background job would have SIGINT and SIGQUIT ignored).
# Usage: stop_signals_test.sh KVDPLAY TEST_DATA_DIR KVDINTRO
. "$(dirname "$0")/kvdplay_test_setup.sh"
kvdintro=$(realpath "$3")
module=$data/vor--mph.xm
cd "$tmp" || exit 1
mkdir work
export TMPDIR="$tmp/tmpdir"
export SDL_AUDIODRIVER=dummy
mkdir "$TMPDIR"
skipped=""

number() {   # the signal's number, from its name (Linux on x86 and ARM)
    case $1 in HUP) echo 1 ;; INT) echo 2 ;; QUIT) echo 3 ;; USR1) echo 10 ;; USR2) echo 12 ;; ALRM) echo 14 ;;
               TERM) echo 15 ;; esac
}

# Starts a program in the background with every stop signal at its default action, and waits
# until it runs (env has put the defaults back and is the program now).
start() {
    env --default-signal=INT,TERM,HUP,QUIT,USR1,USR2,ALRM "$@" &
    pid=$!
    running "$pid" "$1"
}
running() {
    run_pid=$1 run_exe=$2
    wait_for '[ "$(readlink /proc/$run_pid/exe)" = "$run_exe" ] || ! kill -0 "$run_pid" 2>/dev/null'
}

# Waits (at most 30 s) until the shell test "$1" holds.
wait_for() {
    for _ in $(seq 600); do
        eval "$1" && return 0
        sleep 0.05
    done
    return 1
}

# A PNG is whole when its last chunk is IEND.
png_whole() { [ "$(tail -c 8 "$1" | head -c 4)" = IEND ]; }

# Names in the work folder other than the ones listed.
extra() {
    ls -A work | while read -r name; do
        case " $* " in *" $name "*) ;; *) echo "$name" ;; esac
    done
}

# --- One run: PROGRAM SIGNAL WHEN (early / late); fails with what went wrong ---

run_render() {   # the old output is kept, no temporary file stays
    echo precious > work/keep.wav
    start "$kvdplay" render "$module" -o work/keep.wav --force --seconds 20000 --quiet 2>/dev/null
    # Late: as soon as its temporary file is there (it writes gigabytes a second, so no later).
    if [ "$3" = late ]; then
        for _ in $(seq 3000); do
            [ -n "$(extra keep.wav)" ] && break
            sleep 0.01
        done
    fi
    kill -s "$2" "$pid"
    wait "$pid" 2>/dev/null
    code=$?
    [ "$(cat work/keep.wav)" = precious ] || echo "keep.wav changed"
    [ -z "$(extra keep.wav)" ] || echo "left $(extra keep.wav)"
    rm -f work/keep.wav
}

run_capture_folder() {   # every frame whole, the sound of exactly the frames written
    start "$kvdintro" --capture work/cap --seconds 600 --fps 20 --rate 22500 2>/dev/null
    [ "$3" = late ] && wait_for '[ -e work/cap/frame_00003.png ]'
    kill -s "$2" "$pid"
    wait "$pid" 2>/dev/null
    code=$?
    if [ -d work/cap ]; then
        frames=0
        for f in work/cap/frame_*.png; do
            [ -e "$f" ] || continue
            frames=$((frames + 1))
            png_whole "$f" || echo "cut-short $f"
        done
        if [ "$frames" -gt 0 ]; then
            # 22500 Hz, 20 fps: 1125 sound frames of 4 bytes per picture, after a 44-byte header.
            size=$(stat -c %s work/cap/audio.wav 2>/dev/null || echo 0)
            [ "$size" -eq $((44 + frames * 4500)) ] || echo "audio.wav holds $size bytes for $frames frames"
        fi
    fi
    [ "$3" = early ] || [ -d work/cap ] || echo "no folder after a late signal"
    [ -z "$(ls -A "$TMPDIR")" ] || echo "left $(ls -A "$TMPDIR") in TMPDIR"
    rm -rf work/cap
}

run_capture_mp4() {   # not written at all, the work folder gone
    start "$kvdintro" --capture work/x.mp4 --seconds 600 --fps 20 --rate 22500 2>/dev/null
    [ "$3" = late ] && wait_for '[ -n "$(ls -A "$TMPDIR")" ]' && sleep 1
    kill -s "$2" "$pid"
    wait "$pid" 2>/dev/null
    code=$?
    [ -z "$(extra)" ] || echo "left $(extra)"
    [ -z "$(ls -A "$TMPDIR")" ] || echo "left $(ls -A "$TMPDIR") in TMPDIR"
}

# play runs on a pseudo-terminal (script); the shell inside notes the terminal's settings
# before and after, and kvdplay's status. Keys go in through the FIFO that is script's input.
start_play() {   # start_play EXTRA_SETUP: kvdplay play on a terminal; its pid in $pid
    rm -f play.pid play.code before.txt after.txt keys
    mkfifo keys
    script -qec "stty -a > before.txt; tty > tty.txt; $1 sh -c 'echo \$\$ > play.pid; exec env --default-signal=INT,TERM,HUP,QUIT,USR1,USR2,ALRM $kvdplay play --repeat -1 $module' >/dev/null 2>&1; echo \$? > play.code; stty -a > after.txt" /dev/null < keys > /dev/null 2>&1 &
    script=$!
    exec 7> keys
    wait_for '[ -s play.pid ]'
    pid=$(cat play.pid)
    running "$pid" "$kvdplay"
}

end_play() {   # waits for the shell inside script; sets code
    wait_for '[ -s play.code ]' || echo "play did not end"
    exec 7>&-
    wait "$script" 2>/dev/null
    code=$(cat play.code 2>/dev/null || echo none)
    cmp -s before.txt after.txt || echo "the terminal changed: $(diff before.txt after.txt | tr '\n' ' ')"
}

tty_flags() { stty -a -F "$(cat tty.txt)" | tr ' ' '\n' | grep -E -x -- '-?(icanon|echo)' | tr '\n' ' '; }

run_play() {
    start_play ""
    # Late: it has put the terminal into raw mode, so it is playing.
    [ "$3" = late ] && wait_for '[ "$(tty_flags)" = "-icanon -echo " ]'
    kill -s "$2" "$pid"
    end_play
}

# --- The table ---
if [ -n "$(command -v Xvfb)" ] && [ -n "$(command -v xdotool)" ]; then
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp -noreset 9>display.txt >/dev/null 2>&1 &
    xvfb=$!
    wait_for '[ -s display.txt ]'
    display=:$(cat display.txt)
    trap 'kill "$xvfb" 2>/dev/null; rm -rf "$tmp"' EXIT
    # The window's status comes from the subshell that waits for it.
    run_window() {
        rm -f window.pid window.code
        (cd work || exit 1
         DISPLAY=$display env --default-signal=INT,TERM,HUP,QUIT,USR1,USR2,ALRM "$kvdintro" --window 2>/dev/null &
         echo $! > ../window.pid
         wait $!
         echo $? > ../window.code) 2>/dev/null &
        wait_for '[ -s window.pid ]'
        pid=$(cat window.pid)
        running "$pid" "$kvdintro"
        [ "$3" = late ] &&
            { wait_for 'DISPLAY=$display xdotool search --onlyvisible --name "korvalda invitro" >/dev/null 2>&1' ||
              echo "no window"; } && sleep 0.5
        kill -s "$2" "$pid"
        wait_for '[ -s window.code ]' || echo "still running"
        code=$(cat window.code)
        [ -z "$(extra)" ] || echo "left $(extra)"
        [ -z "$(ls -A "$TMPDIR")" ] || echo "left $(ls -A "$TMPDIR") in TMPDIR"
    }
    programs="render play capture_folder capture_mp4 window"
else
    programs="render play capture_folder capture_mp4"
    skipped="$skipped window (no Xvfb or xdotool)"
fi
if [ -z "$(command -v ffmpeg)" ]; then
    programs=$(echo "$programs" | sed 's/capture_mp4//')
    skipped="$skipped capture_mp4 (no ffmpeg)"
fi

# By hand, PROGRAMS="render play" runs some rows only.
for program in ${PROGRAMS:-$programs}; do
    for sig in INT TERM HUP QUIT USR1 ALRM; do
        for when in early late; do
            code=none
            run_"$program" "$program" "$sig" "$when" > problems.txt
            want=$((128 + $(number "$sig")))
            [ "$code" = "$want" ] || fail "$program SIG$sig $when: status $code, expected $want"
            [ ! -s problems.txt ] || fail "$program SIG$sig $when: $(tr '\n' ' ' < problems.txt)"
        done
    done
done

# --- Ctrl-Z and fg: the terminal as it was while stopped, raw again and the keys working after ---
# The shell inside runs with job control (set -m), as an interactive one does: play is a job of
# its own, the shell takes the terminal back when it stops and gives it back with fg.
rm -f play.pid play.code before.txt during.txt after.txt keys go
mkfifo keys
cat > inner.sh <<EOF
set -m
stty -a > before.txt
tty > tty.txt
sh -c 'echo \$\$ > play.pid; exec env --default-signal=INT,TSTP "$kvdplay" play --repeat -1 "$module"' >/dev/null 2>&1
stty -a > during.txt
while [ ! -e go ]; do sleep 0.05; done
fg >/dev/null 2>&1
echo \$? > play.code
stty -a > after.txt
EOF
script -qec "sh inner.sh" /dev/null < keys > /dev/null 2>&1 &
script=$!
exec 7> keys
wait_for '[ -s play.pid ]'
pid=$(cat play.pid)
running "$pid" "$kvdplay"
wait_for '[ "$(tty_flags)" = "-icanon -echo " ]' || fail "play never took the terminal"
kill -s TSTP "$pid"   # what Ctrl-Z sends
wait_for '[ -s during.txt ]' || fail "SIGTSTP did not stop play"
cmp -s before.txt during.txt || fail "stopped, the terminal is not as it was: $(diff before.txt during.txt | tr '\n' ' ')"
touch go              # fg
wait_for '[ "$(tty_flags)" = "-icanon -echo " ]' || fail "after fg the terminal is $(tty_flags), not raw"
sleep 0.3
printf q >&7          # a key, as typed: it must act (quit, status 0)
end_play > problems.txt
[ "$code" = 0 ] || fail "q after fg: status $code"
[ ! -s problems.txt ] || fail "Ctrl-Z and fg: $(cat problems.txt)"

# --- A signal ignored at start stays ignored: the next one still ends the run ---
# Written to a FIFO that is read slowly, so the render goes on for as long as the test needs.
mkfifo work/slow
(trap '' INT; exec "$kvdplay" render "$module" -o work/slow --force --seconds 20000 --quiet 2>/dev/null) &
pid=$!
(while sleep 0.1; do head -c 4096 >/dev/null || break; done) < work/slow &
reader=$!
running "$pid" "$kvdplay"
sleep 0.3
kill -s INT "$pid"
sleep 0.3
kill -0 "$pid" 2>/dev/null || fail "an ignored SIGINT ended render"
kill -s TERM "$pid"
wait "$pid"
code=$?
[ "$code" = 143 ] || fail "render with SIGINT ignored, then SIGTERM: status $code"
kill "$reader" 2>/dev/null
wait "$reader"
[ -p work/slow ] && [ -z "$(extra slow)" ] || fail "ignored SIGINT: left $(extra slow)"
rm -f work/slow

# The capture, and the intro's dialog (where a remembered Ctrl-C once ended "start" at once):
# SIGINT ignored at start is still ignored a second later, and SIGTERM then ends the run.
ignored_rows="capture"
[ -n "${display:-}" ] && ignored_rows="$ignored_rows dialog"
for row in $ignored_rows; do
    rm -f ignored.code
    (cd work || exit 1
     trap '' INT
     case $row in
     capture) "$kvdintro" --capture cap --seconds 600 --fps 20 --mute 2>/dev/null & ;;
     dialog) DISPLAY=$display "$kvdintro" 2>/dev/null & ;;
     esac
     echo $! > ../ignored.pid
     wait $!
     echo $? > ../ignored.code) 2>/dev/null &
    wait_for '[ -s ignored.pid ]'
    pid=$(cat ignored.pid)
    running "$pid" "$kvdintro"
    sleep 1
    kill -s INT "$pid"
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "$row: an ignored SIGINT ended it"
    kill -s TERM "$pid"
    wait_for '[ -s ignored.code ]' || fail "$row: still running after SIGTERM"
    [ "$(cat ignored.code)" = 143 ] || fail "$row with SIGINT ignored, then SIGTERM: status $(cat ignored.code)"
    rm -rf work/cap ignored.pid
    [ -z "$(extra)" ] && [ -z "$(ls -A "$TMPDIR")" ] || fail "$row with SIGINT ignored: left $(extra) $(ls -A "$TMPDIR")"
done

[ -z "$skipped" ] || echo "skipped:$skipped"
[ "$failures" -eq 0 ] && echo "ok: stop signals"
exit "$failures"
