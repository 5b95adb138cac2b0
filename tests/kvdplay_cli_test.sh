#!/bin/sh
# kvdplay's command line: help, usage errors (exit 2), files that do not load (exit 1), info.
# Usage: kvdplay_cli_test.sh KVDPLAY TEST_DATA_DIR
set -u
kvdplay=$1
data=$2
failures=0

expect() {   # expect EXIT_CODE PATTERN ARGS...: exit code and a line of output matching PATTERN
    want=$1 pattern=$2
    shift 2
    out=$("$kvdplay" "$@" 2>&1)
    got=$?
    if [ "$got" -ne "$want" ]; then
        echo "FAIL: kvdplay $*: exit $got, expected $want"; echo "$out"; failures=$((failures + 1))
    elif ! printf '%s\n' "$out" | grep -Eq -- "$pattern"; then
        echo "FAIL: kvdplay $*: no line matching '$pattern'"; echo "$out"; failures=$((failures + 1))
    fi
}

expect 0 '^Usage: kvdplay COMMAND' --help
expect 0 '^kvdplay [0-9]+\.[0-9]+\.[0-9]+$' --version
expect 2 '^Usage: kvdplay COMMAND'
expect 2 "unknown command 'bogus'" bogus
expect 0 '^Usage: kvdplay info FILE.xm' info --help
expect 2 'info needs a module file' info
expect 2 'info takes one module file' info a.xm b.xm
expect 1 "cannot read '.*no-such.xm': No such file" info "$data/no-such.xm"
expect 1 'does not load: not an XM module' info "$data/LICENSES.md"
expect 0 '^Name: +VoR Theme$' info "$data/vor--mph.xm"
expect 0 '^Patterns: +9 stored, 8 played$' info "$data/vor--mph.xm"
expect 0 '^Initial tempo: +125 BPM$' info "$data/vor--mph.xm"
expect 0 '^Length: +1:37.920 \(one pass\)$' info "$data/vor--mph.xm"
expect 0 '^Frequencies: +Amiga$' info "$data/njam-data--dali.xm"

# A module cut short inside its header size does not load; it says why.
tmp=$(mktemp -d)
head -c 200 "$data/vor--mph.xm" > "$tmp/cut.xm"
expect 1 'does not load: the header size points beyond the end of the file' info "$tmp/cut.xm"
rm -rf "$tmp"

[ "$failures" -eq 0 ] && echo "kvdplay command line: all passed"
exit "$failures"
