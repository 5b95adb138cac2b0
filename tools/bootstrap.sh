#!/bin/sh
# Installs the Debian packages the project needs. As root it runs apt-get for whatever is
# missing; as another user it prints the one command to run and fails.
# Usage: tools/bootstrap.sh [group...]   groups: build (default), e2e, media, windows, wine, fuzz, peers,
#        assets, package, web
set -eu

packages_for() {
    case "$1" in
        build)   echo "cmake make g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev libsdl2-ttf-dev libpng-dev libsndfile1-dev tmux fonts-dejavu-core" ;;
        e2e)     echo "xvfb xdotool imagemagick x11-utils zenity" ;;
        media)   echo "ffmpeg sox" ;;
        windows) echo "mingw-w64 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64" ;;
        wine)    echo "wine wine64 xvfb xdotool imagemagick pulseaudio pulseaudio-utils x11-utils python3" ;;
        fuzz)    echo "clang libclang-rt-14-dev" ;;
        peers)   echo "openmpt123 xmp ffmpeg sox" ;;
        assets)  echo "python3-pil fonts-dejavu-core" ;;
        web)     echo "cmake make emscripten chromium chromium-driver python3-selenium python3-pil fonts-dejavu-core" ;;
        package) echo "dpkg-dev lintian man-db desktop-file-utils bash-completion" ;;
        *) echo "bootstrap: unknown group '$1'" >&2; exit 2 ;;
    esac
}

[ $# -gt 0 ] || set -- build
wanted=""
for group in "$@"; do wanted="$wanted $(packages_for "$group")"; done

missing=""
for p in $wanted; do
    case " $missing " in *" $p "*) continue ;; esac
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing="$missing $p"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "bootstrap: installing$missing"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends $missing
else
    echo "bootstrap: missing packages. Run:" >&2
    echo "  sudo apt-get install --no-install-recommends$missing" >&2
    exit 1
fi
