#!/bin/sh
# Rebuilds the pictures (tools/make_assets.py) and the desktop icons (tools/make_icons.py) into a
# scratch folder and compares them with the committed ones, file by file, subfolders included.
# Exit 77 (skipped) when the generator's packages are not installed.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
/usr/bin/python3 -c "import PIL" 2>/dev/null || { echo "python3-pil missing: skipped"; exit 77; }
[ -f /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf ] || { echo "fonts-dejavu-core missing: skipped"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
/usr/bin/python3 "$root/tools/make_assets.py" "$scratch" >/dev/null
/usr/bin/python3 "$root/tools/make_icons.py" "$scratch" >/dev/null
status=0
for f in $(cd "$scratch" && find . -type f | sort); do
    name=${f#./}
    if ! cmp -s "$scratch/$name" "$root/assets/$name"; then
        echo "assets/$name differs from what tools/make_assets.py and tools/make_icons.py build"
        status=1
    fi
done
# Nothing generated is committed that the generators no longer make.
for f in $(cd "$root/assets" && find hicolor -type f 2>/dev/null | sort); do
    [ -f "$scratch/$f" ] || { echo "assets/$f is no longer generated"; status=1; }
done
exit $status
