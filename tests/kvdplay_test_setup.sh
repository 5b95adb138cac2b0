# The set-up every kvdplay shell test starts with, sourced with the test's own arguments
# KVDPLAY TEST_DATA_DIR in place: kvdplay and data as absolute paths, tmp a fresh folder removed
# at exit, fail MESSAGE, which prints the failure and counts it in failures, and
# expect EXIT_CODE PATTERN ARGS..., which runs kvdplay ARGS and fails unless it exits with
# EXIT_CODE and a line of its output (stdout and stderr) matches the extended regex PATTERN.
set -u
kvdplay=$(realpath "$1")
data=$(realpath "$2")
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
expect() {
    want=$1 pattern=$2
    shift 2
    out=$("$kvdplay" "$@" 2>&1)
    got=$?
    [ "$got" -eq "$want" ] || { fail "kvdplay $*: exit $got, expected $want"; echo "$out"; return; }
    printf '%s\n' "$out" | grep -Eq -- "$pattern" || { fail "kvdplay $*: no line matching '$pattern'"; echo "$out"; }
}
