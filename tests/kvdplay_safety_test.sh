#!/bin/sh
# kvdplay render never loses what it did not make: interrupted by SIGINT or SIGTERM, or failing
# on a full device, it leaves no temporary file, an existing file as it was, and device nodes,
# FIFOs and links where they were. Device nodes are copies made with mknod in a temporary
# folder (never the system's own); where mknod is not permitted those cases are skipped.
# Usage: kvdplay_safety_test.sh KVDPLAY TEST_DATA_DIR
. "$(dirname "$0")/kvdplay_test_setup.sh"
module=$data/vor--mph.xm
cd "$tmp" || exit 1

# Names in the folder other than the listed ones (a temporary file left behind, for one).
extra() {
    ls -A | while read -r name; do
        case " $* " in *" $name "*) ;; *) echo "$name" ;; esac
    done
}

# Starts a long render to OUT with --force in the background, waits until it writes, then sends
# SIGNAL; prints the exit code. The render would take minutes on its own. It starts with SIGINT
# at its default (a background job of a script would have it ignored, and kept so).
interrupted_render() {   # interrupted_render SIGNAL OUT
    env --default-signal=INT "$kvdplay" render "$module" -o "$2" --force --seconds 20000 --quiet 2>"$tmp/err.txt" &
    pid=$!
    # It has begun once its temporary file exists or, for a node, a moment after it started.
    for _ in $(seq 100); do
        [ -n "$(extra keep.wav full null fifo null-link fifo-link err.txt reader.out)" ] && break
        [ -e "$2" ] && [ ! -f "$2" ] && sleep 0.3 && break
        sleep 0.05
    done
    sleep 0.2
    kill -s "$1" "$pid"
    wait "$pid"
    echo $?
}

# --- Signals: the old file stays, no temporary file is left, the exit says which signal ---
for sig in INT TERM; do
    echo precious > keep.wav
    code=$(interrupted_render "$sig" keep.wav)
    case "$sig" in INT) want=130 ;; TERM) want=143 ;; esac
    [ "$code" -eq "$want" ] || fail "SIG$sig: exit $code, expected $want"
    [ "$(cat keep.wav)" = precious ] || fail "SIG$sig changed keep.wav"
    [ -z "$(extra keep.wav err.txt)" ] || fail "SIG$sig left $(extra keep.wav err.txt)"
    grep -q "interrupted; 'keep.wav' left as it was" err.txt || { fail "SIG$sig: no message"; cat err.txt; }
done
# A new file that was never completed is not there at all.
code=$(interrupted_render INT new.wav)
[ ! -e new.wav ] || fail "an interrupted render left new.wav"
[ -z "$(extra keep.wav err.txt)" ] || fail "an interrupted render left $(extra keep.wav err.txt)"

# --- FIFOs and links to them: written in place, never removed ---
mkfifo fifo
ln -s fifo fifo-link
for target in fifo fifo-link; do
    cat fifo > reader.out &
    reader=$!
    "$kvdplay" render "$module" -o "$target" --force --rate 8000 --seconds 2 --quiet || fail "render to $target failed"
    wait "$reader"
    [ -p fifo ] || fail "render to $target removed the FIFO"
    [ "$(stat -c %s reader.out)" -eq $((44 + 16000 * 4)) ] || fail "the reader of $target got $(stat -c %s reader.out) bytes"
    [ "$(od -An -tu4 -j 40 -N4 reader.out | tr -d ' ')" -eq 64000 ] || fail "the WAV through $target does not carry its size"
done
[ -L fifo-link ] || fail "the link to the FIFO was removed"
# Interrupted while the reader reads: the FIFO stays.
cat fifo > /dev/null &
reader=$!
code=$(interrupted_render INT fifo)
wait "$reader" 2>/dev/null
[ -p fifo ] || fail "an interrupted render to a FIFO removed it"
# A link to standard output, as /dev/stdout is: streamed, and the link kept.
ln -s /proc/self/fd/1 stdout-link
"$kvdplay" render "$module" -o stdout-link --force --rate 8000 --seconds 1 --quiet | cat > piped.wav || fail "render to a link to stdout failed"
[ -L stdout-link ] || fail "render removed the link to standard output"
[ "$(stat -c %s piped.wav)" -eq $((44 + 8000 * 4)) ] || fail "render through a link to stdout wrote $(stat -c %s piped.wav) bytes"
rm -f piped.wav stdout-link reader.out

# --- Device nodes: copies of /dev/full and /dev/null ---
if mknod full c 1 7 2>/dev/null && mknod null c 1 3 2>/dev/null; then
    ln -s null null-link
    out=$("$kvdplay" render "$module" -o full --rate 8000 --quiet 2>&1)
    [ $? -eq 1 ] && printf '%s' "$out" | grep -q "'full' exists and is not a regular file; add --force" || fail "render to a node without --force: $out"
    out=$("$kvdplay" render "$module" -o full --force --quiet 2>&1)
    [ $? -eq 1 ] && printf '%s' "$out" | grep -q "cannot write 'full': No space left on device" || fail "render to a full device: $out"
    [ -c full ] || fail "a failed render removed the full device's node"
    for target in null null-link; do
        "$kvdplay" render "$module" -o "$target" --force --rate 8000 --quiet || fail "render to $target failed"
    done
    code=$(interrupted_render INT null)
    [ "$code" -eq 130 ] || fail "SIGINT while writing to a null device: exit $code"
    [ -c null ] || fail "an interrupted render removed the null device's node"
    [ -L null-link ] || fail "render removed the link to the null device"
    [ -z "$(extra keep.wav full null fifo fifo-link null-link err.txt)" ] || fail "left $(extra keep.wav full null fifo fifo-link null-link err.txt)"
else
    echo "SKIP: mknod is not permitted here: the cases of a full device and of a null device"
fi

# A link to nothing is not written through.
ln -s nowhere.wav dangling
out=$("$kvdplay" render "$module" -o dangling --force --quiet 2>&1)
[ $? -eq 1 ] && printf '%s' "$out" | grep -q "cannot write 'dangling': it is a link to nothing" || fail "render to a dangling link: $out"
[ -L dangling ] && [ ! -e nowhere.wav ] || fail "render through a dangling link created or removed something"

# --- Every legal output name works, the longest too: its temporary name is never longer ---
# (names of 255 bytes, ASCII and with two-byte characters across the cut; new and replaced)
long=$(printf '%0251d' 0 | tr 0 a).wav
utf=$(printf 'b%.0s' 1; printf '\303\251%.0s' $(seq 125); printf '.wav')
for name in "$long" "$utf"; do
    for pass in new replaced; do
        "$kvdplay" render "$module" -o "$name" --force --seconds 1 --rate 8000 --quiet 2>err.txt ||
            fail "render to a ${#name}-byte name ($pass): $(cat err.txt)"
        [ -f "$name" ] || fail "render to a ${#name}-byte name ($pass) wrote nothing"
    done
    rm -f "$name"
done
[ -z "$(extra keep.wav err.txt dangling fifo fifo-link reader.out full null null-link)" ] ||
    fail "long names left $(extra keep.wav err.txt dangling fifo fifo-link reader.out full null null-link)"

[ "$failures" -eq 0 ] && echo "kvdplay render safety: all passed"
exit "$failures"
