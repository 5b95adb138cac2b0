#!/bin/sh
# Rebuilds the pictures into a scratch folder and compares them with the committed ones.
# Exit 77 (skipped) when the generator's packages are not installed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "python3-pil missing: skipped"; exit 77; }
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf ] || { echo "fonts-dejavu-core missing: skipped"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 "$root/tools/make_assets.py" "$scratch" >/dev/null
status=0
for f in "$scratch"/*; do
    name=$(basename "$f")
    if ! cmp -s "$f" "$root/assets/$name"; then
        echo "assets/$name differs from what tools/make_assets.py builds"
        status=1
    fi
done
exit $status
