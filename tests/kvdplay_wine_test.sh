#!/bin/sh
# kvdplay.exe under Wine against the Linux kvdplay: every render of the tables below is the same
# bytes on both (MOD, S3M, XM and IT, with several option sets, to a file, to standard output and
# as stems), info prints the same, and bad input gets the same refusals with nothing written and
# nothing overwritten, Ctrl-C included. play goes through waveOut. kvdplay.exe is built first
# (windows preset, build/windows/kvdplay.exe).
# Wine runs with its own prefix under OUT, so the user's ~/.wine is never touched.
# Usage: kvdplay_wine_test.sh KVDPLAY SOURCE_DIR OUT_DIR [MODULE...]
#   MODULE: more modules to compare (the IT among them: the test data holds no IT)
# Exit status: 0 passed, 1 failed, 77 skipped (no Wine, or no mingw-w64 to build with).
set -u
kvdplay=$(realpath "$1")
source=$(realpath "$2")
out=$3
shift 3
command -v wine >/dev/null 2>&1 || { echo "skip: no wine"; exit 77; }
exe=$source/build/windows/kvdplay.exe
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1; then
    (cd "$source" && cmake --preset windows >/dev/null && cmake --build --preset windows --target kvdplay) ||
        { echo "FAIL: kvdplay.exe does not build"; exit 1; }
elif [ ! -f "$exe" ]; then
    echo "skip: no mingw-w64 to build kvdplay.exe with"
    exit 77
fi

mkdir -p "$out"
out=$(realpath "$out")
export WINEPREFIX="$out/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset DISPLAY
work=$out/kvdplay-wine
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
win() { wine "$exe" "$@"; }

# The modules, by relative names (Wine takes them as they are, in the current folder).
modules=""
for m in "$source"/tests/data/circuslinux-data--hiscreen.mod "$source"/tests/data/monsterz-data--music.s3m \
         "$source"/tests/data/vor--mph.xm "$@"; do
    [ -f "$m" ] || { fail "no module $m"; continue; }
    cp "$m" .
    modules="$modules $(basename "$m")"
done

# Names in the folder besides the modules (what a run left behind).
extra() {
    ls -A | while read -r name; do
        case " $modules $* " in *" $name "*) ;; *) echo "$name" ;; esac
    done
}

# --- Renders: one line per option set, each for every module ---
while IFS='|' read -r name options; do
    for m in $modules; do
        # shellcheck disable=SC2086  # the options are words
        "$kvdplay" render "$m" -o linux.wav --quiet $options || fail "$m [$name]: the Linux render failed"
        # shellcheck disable=SC2086
        win render "$m" -o windows.wav --quiet $options || fail "$m [$name]: kvdplay.exe exited $?"
        cmp -s linux.wav windows.wav || fail "$m [$name]: kvdplay.exe's render differs from Linux's"
        rm -f linux.wav windows.wav
    done
done <<'EOF'
default|
22050 Hz f32|--rate 22050 --format f32
cubic|--interpolation cubic --seconds 20
sinc s24 mono|--interpolation sinc --format s24 --mono --gain -3 --seconds 10
mute|--mute 1,3 --seconds 20
solo|--solo 2 --seconds 20
start|--start 0:10 --seconds 15
two passes, faded|--repeat 2 --fade 3 --stereo 50
EOF
# Standard output takes the bytes as they are (no newline translation).
for m in $modules; do
    "$kvdplay" render "$m" -o - --seconds 5 > linux.wav
    win render "$m" -o - --seconds 5 > windows.wav || fail "$m to standard output: exit $?"
    cmp -s linux.wav windows.wav || fail "$m to standard output differs from Linux's"
    rm -f linux.wav windows.wav
done

# --- Stems: a folder made, one file per channel or instrument, each as on Linux ---
while IFS='|' read -r name options; do
    # shellcheck disable=SC2086
    "$kvdplay" render vor--mph.xm --stems linux --seconds 20 --quiet $options || fail "stems [$name]: the Linux render failed"
    # shellcheck disable=SC2086
    win render vor--mph.xm --stems windows --seconds 20 --quiet $options || fail "stems [$name]: kvdplay.exe exited $?"
    [ -n "$(ls linux)" ] || fail "stems [$name]: no stems"
    diff -r linux windows > /dev/null || fail "stems [$name]: kvdplay.exe's stems differ from Linux's"
    rm -rf linux windows
done <<'EOF'
by channel|
by instrument, silent ones left out|--stems-by instrument --skip-silent
EOF

# --- info: the same text and JSON ---
for format in "" --json; do
    # shellcheck disable=SC2086
    "$kvdplay" info $format $modules > linux.txt
    # shellcheck disable=SC2086
    win info $format $modules > windows.txt || fail "info $format: exit $?"
    cmp -s linux.txt windows.txt || { fail "info $format differs from Linux's"; diff linux.txt windows.txt | head -20; }
    rm -f linux.txt windows.txt
done

# --- Refusals: exit code, message, and nothing written or changed ---
first=$(echo $modules | cut -d' ' -f1)
echo precious > keep.wav
echo "no module" > text.xm
while IFS='|' read -r code pattern arguments; do
    # shellcheck disable=SC2086
    win $arguments > stdout.txt 2> stderr.txt
    got=$?
    [ "$got" -eq "$code" ] || fail "kvdplay.exe $arguments: exit $got, expected $code"
    grep -Eq -- "$pattern" stdout.txt stderr.txt || { fail "kvdplay.exe $arguments: no line matching '$pattern'"; cat stdout.txt stderr.txt; }
    [ "$(cat keep.wav)" = precious ] || { fail "kvdplay.exe $arguments changed keep.wav"; echo precious > keep.wav; }
    left=$(extra keep.wav text.xm stdout.txt stderr.txt)
    [ -z "$left" ] || { fail "kvdplay.exe $arguments left $left"; rm -rf $left; }
done <<EOF
0|^Usage: kvdplay COMMAND|--help
0|writes WAV only|render --help
0|waveOut|play --help
0|^kvdplay [0-9]|--version
2|unknown command 'bogus'|bogus
1|cannot read 'missing.xm'|render missing.xm -o out.wav
1|'text.xm' does not load|render text.xm -o out.wav
2|writes WAV only, not FLAC|render $first -o out.flac
2|writes WAV only, not MP3|render $first --format mp3 -o out
2|'out.xyz': no format has that extension; kvdplay writes .wav|render $first -o out.xyz
1|'keep.wav' exists; add --force|render $first -o keep.wav
1|will not write over the input|render $first -o $first --force
2|--rate needs|render $first --rate 7999 -o out.wav
EOF
# The file's properties name it and carry the version that --version prints.
if command -v python3 >/dev/null 2>&1; then
    properties=$(python3 "$source/tools/pe_version.py" "$exe")
    version=$("$kvdplay" --version | awk '{ print $NF }')
    echo "$properties" | grep -qx "ProductName: kvdplay" || fail "kvdplay.exe: no product name in its properties"
    echo "$properties" | grep -qx "ProductVersion: $version" || fail "kvdplay.exe: its properties do not say version $version"
fi
# An existing file is replaced with --force, by the finished render only.
"$kvdplay" render "$first" -o linux.wav --seconds 5
win render "$first" -o keep.wav --seconds 5 --force || fail "render --force: exit $?"
cmp -s linux.wav keep.wav || fail "render --force did not replace keep.wav with the render"
rm -f linux.wav keep.wav text.xm stdout.txt stderr.txt

# --- Ctrl-C (Wine hands the console a SIGINT as its Ctrl-C event): status 130, no temporary
# file left, an existing output as it was and a new one not made ---
echo precious > keep.wav
while IFS='|' read -r target message; do
    wine "$exe" render "$first" -o "$target" --force --seconds 20000 --quiet 2> stderr.txt &
    pid=$!
    for _ in $(seq 200); do
        [ -n "$(extra keep.wav stderr.txt)" ] && break
        sleep 0.05
    done
    kill -INT "$pid"
    wait "$pid"
    got=$?
    [ "$got" -eq 130 ] || fail "Ctrl-C rendering to $target: exit $got, expected 130"
    grep -q "interrupted; '$target' $message" stderr.txt || { fail "Ctrl-C rendering to $target: no message"; cat stderr.txt; }
    [ "$(cat keep.wav)" = precious ] || fail "Ctrl-C rendering to $target changed keep.wav"
    [ -z "$(extra keep.wav stderr.txt)" ] || fail "Ctrl-C rendering to $target left $(extra keep.wav stderr.txt)"
done <<'EOF'
keep.wav|left as it was
new.wav|not written
EOF
rm -f keep.wav stderr.txt

# --- Names beyond ASCII, in and out ---
cp "$first" "été ♪.mod"
win render "été ♪.mod" -o "sortie é.wav" --seconds 3 || fail "render of a UTF-8 name: exit $?"
"$kvdplay" render "$first" -o linux.wav --seconds 3
cmp -s linux.wav "sortie é.wav" || fail "the render of a UTF-8 name is not 'sortie é.wav' with Linux's bytes"
win info "été ♪.mod" | grep -q "été ♪.mod" || fail "info does not name 'été ♪.mod'"
rm -f linux.wav "sortie é.wav" "été ♪.mod"

# --- play without a sound device (none here, unless the machine has one): a clear refusal ---
win play "$first" < /dev/null > stdout.txt 2> stderr.txt
got=$?
if [ "$got" -eq 1 ]; then
    grep -q "no sound device" stderr.txt || { fail "play without a device: no message"; cat stderr.txt; }
elif [ "$got" -ne 0 ]; then
    fail "play: exit $got"
fi
rm -f stdout.txt stderr.txt
# Through a PulseAudio server of the test's own with a null sink (when PulseAudio is there): the
# song (the MOD, 8 s) plays through and play exits 0.
if command -v pulseaudio >/dev/null 2>&1 && command -v pactl >/dev/null 2>&1; then
    pulse=$out/pulse
    rm -rf "$pulse"
    mkdir -p "$pulse"
    HOME=$pulse XDG_RUNTIME_DIR=$pulse pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --disable-shm=yes -L "module-native-protocol-unix socket=$pulse/socket auth-anonymous=1" \
        -L module-null-sink > "$pulse/log" 2>&1 &
    server=$!
    for _ in $(seq 100); do
        PULSE_SERVER=unix:$pulse/socket pactl info > /dev/null 2>&1 && break
        sleep 0.1
    done
    PULSE_SERVER=unix:$pulse/socket wine "$exe" play "$first" < /dev/null > stdout.txt 2> stderr.txt
    got=$?
    [ "$got" -eq 0 ] || { fail "play through PulseAudio: exit $got"; cat stderr.txt; }
    grep -q "^Playing 1/1: $first" stdout.txt || { fail "play through PulseAudio: no 'Playing' line"; cat stdout.txt; }
    # On a console (Wine's, on a pseudo-terminal from script): the status line, and keys as
    # they are pressed, each sent once the screen shows the one before took effect.
    if command -v script >/dev/null 2>&1; then
        mkfifo keys
        SHELL=/bin/sh PULSE_SERVER=unix:$pulse/socket script -qefc "wine '$exe' play vor--mph.xm" /dev/null \
            < keys > screen.txt 2>&1 &
        player=$!
        exec 3> keys
        shows() {
            for _ in $(seq 300); do
                grep -q -- "$1" screen.txt && return 0
                sleep 0.1
            done
            return 1
        }
        while IFS='|' read -r key wanted what; do
            # shellcheck disable=SC2059  # the keys are printf's escapes
            [ -n "$key" ] && printf "$key" >&3
            shows "$wanted" || fail "play on a console: $what ('$wanted' never shown)"
        done <<'EOF'
|order   0/| the status line
 |paused|Space pauses
 \033[C|order   1/|Space goes on and Right goes to the next order
v|vor--mph.xm: VoR Theme|v shows the pattern view (the file and title at its top)
EOF
        printf q >&3
        exec 3>&-
        wait "$player" || fail "play on a console: q did not end it with status 0"
        rm -f keys screen.txt
    fi
    kill "$server"
    wait "$server"
    rm -rf "$pulse" stdout.txt stderr.txt
fi
[ -z "$(extra)" ] || fail "left behind: $(extra)"

[ "$failures" -eq 0 ] && echo "kvdplay.exe under Wine: renders, info and refusals as on Linux"
[ "$failures" -eq 0 ]
