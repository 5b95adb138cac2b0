# The set-up every kvdplay shell test starts with, sourced with the test's own arguments
# KVDPLAY TEST_DATA_DIR in place: kvdplay and data as absolute paths, tmp a fresh folder removed
# at exit, and fail MESSAGE, which prints the failure and counts it in failures.
set -u
kvdplay=$(realpath "$1")
data=$(realpath "$2")
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
