#!/bin/sh
# kvdplay's command line: help, the version, usage errors (exit 2), files that do not load
# (exit 1), and info as text and as JSON, on one file and on several.
# Usage: kvdplay_cli_test.sh KVDPLAY TEST_DATA_DIR
. "$(dirname "$0")/kvdplay_test_setup.sh"

# --- The program ---
expect 0 '^Usage: kvdplay COMMAND' --help
expect 0 '^Usage: kvdplay COMMAND' help
expect 2 '^Usage: kvdplay COMMAND'
expect 0 '^kvdplay [0-9]+\.[0-9]+\.[0-9]+$' --version
expect 0 '^kvdplay [0-9]+\.[0-9]+\.[0-9]+$' -V
expect 2 "unknown command 'bogus'" bogus
expect 2 "unknown option '--bogus'" --bogus
expect 0 '^Usage: kvdplay info' help info
expect 0 '^Usage: kvdplay render' help render
expect 0 '^Usage: kvdplay play' help play
expect 2 "no command 'bogus' to help with" help bogus

# --- info: usage, files that do not load ---
expect 0 '^Usage: kvdplay info \[--json\] FILE' info --help
expect 2 'info needs a module file' info
expect 2 "unknown option '--xml'" info --xml a.xm
expect 1 "cannot read '.*no-such.xm': No such file" info "$data/no-such.xm"
expect 1 'does not load: not a module of a known format' info "$data/LICENSES.md"
expect 1 "cannot read '$data': it is a folder" info "$data"

# --- info: what a module holds ---
vor=$data/vor--mph.xm
beat=$data/clanlib-doc--clanbeat.xm
while IFS='|' read -r pattern file; do
    expect 0 "$pattern" info "$data/$file"
done <<'EOT'
^Name: +VoR Theme$|vor--mph.xm
^Patterns: +9 stored, 8 played$|vor--mph.xm
^Initial tempo: +125 BPM$|vor--mph.xm
^Length: +1:37.920 \(one pass\)$|vor--mph.xm
^Frequencies: +Amiga$|njam-data--dali.xm
^Tracker: +rst's SoundTracker$|clanlib-doc--clanbeat.xm
^File size: +9468 bytes$|clanlib-doc--clanbeat.xm
^Orders: +0:0$|clanlib-doc--clanbeat.xm
^ +9  Big drum$|clanlib-doc--clanbeat.xm
^ +0  bd16.wav +3943 frames, 8-bit$|clanlib-doc--clanbeat.xm
^ +11  Snare drum$|clanlib-doc--clanbeat.xm
EOT

# A module cut short inside its header size does not load; it says why.
head -c 200 "$vor" > "$tmp/cut.xm"
expect 1 'does not load: the header size points beyond the end of the file' info "$tmp/cut.xm"

# Several files, one broken: each good one is shown, the broken one named, the exit is 1.
out=$("$kvdplay" info "$vor" "$tmp/cut.xm" "$beat" 2>&1)
[ $? -eq 1 ] || fail "info with a broken file among good ones did not exit 1"
printf '%s\n' "$out" | grep -q '^Name: *VoR Theme$' && printf '%s\n' "$out" | grep -q '^Name: *Barnum Circus$' ||
    fail "info did not show the good files beside the broken one"
printf '%s\n' "$out" | grep -q "cut.xm' does not load" || fail "info did not name the broken file"

# --json: one array, an object per file, parsed here; the samples of the fixture by name.
"$kvdplay" info --json "$beat" "$tmp/cut.xm" "$vor" > "$tmp/info.json" 2>/dev/null
[ $? -eq 1 ] || fail "info --json with a broken file did not exit 1"
/usr/bin/python3 - "$tmp/info.json" <<'PY' || fail "info --json is not the JSON expected"
import json, sys
beat, cut, vor = json.load(open(sys.argv[1]))
assert beat["ok"] and beat["name"] == "Barnum Circus" and beat["tracker"] == "rst's SoundTracker", beat
assert beat["file_size"] == 9468 and beat["channels"] == 2 and beat["orders"] == [0], beat
named = {i["number"]: (i["name"], [s["name"] for s in i["samples"]]) for i in beat["instruments"]}
assert named[9] == ("Big drum", ["bd16.wav"]) and named[11] == ("Snare drum", ["sd12.wav"]), named
assert not cut["ok"] and "does not load" in cut["error"], cut
assert vor["ok"] and vor["length_seconds"] == 97.92 and vor["patterns_stored"] == 9, vor
PY

# --json is valid JSON whatever the bytes of a name: UTF-8 goes through, a byte that is not part
# of it is \udcXX, so a name decodes back to its bytes (Python's surrogateescape). One per row.
/usr/bin/python3 - "$kvdplay" "$beat" "$tmp" <<'PY' || fail "info --json with names that are not UTF-8"
import json, os, shutil, subprocess, sys
kvdplay, beat, tmp = sys.argv[1], os.fsencode(sys.argv[2]), os.fsencode(sys.argv[3])
names = [
    b"caf\xc3\xa9.xm",            # UTF-8: as it is
    b"caf\xe9.xm",                # Latin-1: one stray byte
    b"\xff\xfe\x80.xm",           # bytes that never start UTF-8
    b"\xed\xa0\x80.xm",           # an encoded surrogate, not UTF-8
    b"\xe2\x82.xm",               # a sequence cut short
    b"quote\"back\\slash\x01.xm",  # JSON's own escapes and a control character
]
for name in names:
    path = os.path.join(tmp, name)
    shutil.copyfile(beat, path)
    out = subprocess.run([kvdplay, "info", "--json", path], capture_output=True).stdout
    text = out.decode("utf-8")  # the document itself is UTF-8, whatever the name
    entry, = json.loads(text)
    assert os.fsencode(entry["file"]) == path, (name, entry["file"])
    assert entry["ok"] and entry["name"] == "Barnum Circus", entry
    os.unlink(path)
PY

# --- Inputs over the size limit are refused before they are read ---
truncate -s 1G "$tmp/sparse.xm"
expect 1 "'$tmp/sparse.xm' is 1024.0 MiB, larger than any module \(at most 128.0 MiB\)" info "$tmp/sparse.xm"
# Memory is capped well below what reading the whole input would take (where a cap can be set:
# a sanitizer build reserves its shadow memory beyond any).
capped() {   # capped KB COMMAND...
    kb=$1
    shift
    if [ -n "$can_cap" ]; then (ulimit -v "$kb"; "$@"); else "$@"; fi
}
can_cap=yes
sh -c 'ulimit -v 400000; exec "$0" --version' "$kvdplay" >/dev/null 2>&1 || { can_cap=; echo "SKIP: memory caps (this build cannot run under ulimit -v)"; }
out=$(capped 400000 timeout 20 "$kvdplay" info "$tmp/sparse.xm" 2>&1)
[ $? -eq 1 ] || fail "info on a 1 GB file: $out"
# A large file that is no module is refused from its first bytes, not read whole first.
truncate -s 120M "$tmp/blank.mod"
out=$(capped 100000 timeout 20 "$kvdplay" info "$tmp/blank.mod" 2>&1)
[ $? -eq 1 ] && printf '%s' "$out" | grep -q "blank.mod' does not load: not a module" ||
    fail "info on a large file that is no module: $out"
if mknod "$tmp/zero" c 1 5 2>/dev/null; then
    out=$(capped 400000 timeout 20 "$kvdplay" info "$tmp/zero" 2>&1)
    code=$?
    [ "$code" -eq 1 ] && printf '%s' "$out" | grep -q "zero' does not load: not a module of a known format" ||
        fail "info on a copy of /dev/zero: exit $code, $out"
else
    echo "SKIP: mknod is not permitted here: info on a copy of /dev/zero"
fi
# Something endless that starts like a module is cut off at the limit.
out=$( (printf 'Extended Module: '; cat /dev/zero) | capped 800000 timeout 60 "$kvdplay" info /dev/stdin 2>&1)
printf '%s' "$out" | grep -q "is more than 128.0 MiB, larger than any module" || fail "info on an endless module: $out"

# --- The shell completion offers modules of every format, whatever the case of the extension ---
if command -v bash >/dev/null; then
    mkdir -p "$tmp/folder/sub"
    for f in a.xm b.MOD c.s3m d.It e.Xm notes.txt song.xm.bak; do : >"$tmp/folder/$f"; done
    offered=$(bash -c '. "$0"; COMP_WORDS=(kvdplay play "$1"); COMP_CWORD=2; _kvdplay; printf "%s\n" "${COMPREPLY[@]}"' \
        "$(dirname "$0")/../tools/completion/kvdplay" "$tmp/folder/" | sed "s|$tmp/folder/||" | sort | tr '\n' ' ')
    [ "$offered" = "a.xm b.MOD c.s3m d.It e.Xm sub " ] || fail "completion of module files offers: $offered"
fi

[ "$failures" -eq 0 ] && echo "kvdplay command line: all passed"
exit "$failures"
