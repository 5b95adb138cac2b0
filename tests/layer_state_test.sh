#!/bin/sh
# The scene, raster and video libraries keep no writable data of their own: a scene's state is
# in its record, and what the format fixes is computed at compile time. The only writable
# symbols allowed are the run-time choices of instruction set, each a function-local static
# named `widest` or `wide` (with the guard variable that makes it set once).
# usage: layer_state_test.sh NM LIBRARY...
nm_tool=$1
shift
status=0
for library in "$@"; do
    # Writable data: b/B (zeroed), d/D (initialised), g/G, s/S (small), V/v (weak objects).
    found=$("$nm_tool" -C "$library" | awk '$2 ~ /^[BbDdGgSsVv]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
            grep -v -E '::(widest|wide)$' || true)
    if [ -n "$found" ]; then
        echo "$(basename "$library") keeps writable data:"
        echo "$found" | sed 's/^/  /'
        status=1
    fi
done
[ $status -eq 0 ] && echo "no writable data but the instruction-set choices in: $*"
exit $status
