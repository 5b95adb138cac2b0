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
[ -z "$(ls -A "$work" | grep -v '^out$')" ] || { echo "FAIL: files left behind: $(ls -A "$work")"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "ok: kvdintro command line"
exit "$failures"
