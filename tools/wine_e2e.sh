#!/bin/sh
# Builds kvdintro.exe (windows preset) when its sources changed, then runs the Wine test.
# Arguments go to tools/wine_e2e.py.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/bootstrap.sh" windows wine || exit 77
cd "$root"
cmake --preset windows >/dev/null
cmake --build --preset windows --target kvdintro
exec /usr/bin/python3 "$root/tools/wine_e2e.py" "$@"
