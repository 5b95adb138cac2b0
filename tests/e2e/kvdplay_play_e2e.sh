#!/bin/sh
# kvdplay play through SDL's disk audio driver hands SDL exactly the bytes that kvdplay render
# writes for the same module, from the start, for as long as it played; Ctrl-C ends it by SIGINT
# (status 130), so a shell loop over files stops too.
# Usage: kvdplay_play_e2e.sh KVDPLAY MODULE RATE
set -u
kvdplay=$1
module=$2
rate=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$tmp/played.raw" \
    timeout --preserve-status -s INT 3 "$kvdplay" play "$module" --rate "$rate" </dev/null >"$tmp/play.out" 2>&1
code=$?
[ "$code" -eq 130 ] || { cat "$tmp/play.out"; fail "play ended with $code after Ctrl-C, expected 130"; }
[ -f "$tmp/played.raw" ] || fail "SDL's disk driver wrote nothing"
played=$(wc -c < "$tmp/played.raw")
[ "$played" -ge $((rate * 4)) ] || fail "only $played bytes were played"

"$kvdplay" render "$module" -o "$tmp/rendered.wav" --rate "$rate" --seconds 20 --quiet || fail "render failed"
rendered=$(($(wc -c < "$tmp/rendered.wav") - 44))
[ "$rendered" -ge "$played" ] || fail "render is shorter ($rendered bytes) than what played ($played)"
# SDL itself feeds silence to its output while a device is paused, and a freshly opened device
# may run one buffer before kvdplay unpauses it: whole buffers of leading zeros are SDL's own.
/usr/bin/python3 - "$tmp/played.raw" "$tmp/rendered.wav" <<'PY' || fail "played bytes differ from the render"
import sys
played = open(sys.argv[1], "rb").read()
rendered = open(sys.argv[2], "rb").read()[44:]
for skip in range(0, 16385, 256):
    if any(played[:skip]):
        break
    body = played[skip:]
    if body == rendered[:len(body)]:
        print(f"{len(body)} bytes equal the render ({skip} bytes of SDL's own silence first)")
        sys.exit(0)
first = next((i for i in range(min(len(played), len(rendered))) if played[i] != rendered[i]), None)
print(f"played {len(played)} bytes; first difference at byte {first}")
sys.exit(1)
PY
