#!/bin/sh
# The Debian package, built with CPack into the build tree and checked from outside: its control
# fields, that it holds the programs, manual pages, desktop entry, icons and completion and
# nothing else in bin/, that what it holds works (--version, manual pages, desktop entry, bash
# completion), and that lintian finds no error. It is never installed here.
# Usage: package_test.sh BUILD_DIR VERSION
# Exit 77 (skipped) when dpkg-dev or lintian is missing (tools/bootstrap.sh package).
set -u
build=$1
version=$2
for tool in dpkg-shlibdeps lintian cpack; do
    command -v "$tool" >/dev/null || { echo "$tool missing (tools/bootstrap.sh package): skipped"; exit 77; }
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$build/package-test
rm -rf "$out"
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >"$out.log" 2>&1; then
    cat "$out.log"; echo "FAIL: cpack"; exit 1
fi
deb=$(ls "$out"/kvdintro_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$out.log"; echo "FAIL: no package in $out"; exit 1; }
echo "package: $deb"

# Control fields: the project's version, dependencies found by dpkg-shlibdeps.
[ "$(dpkg-deb -f "$deb" Package)" = kvdintro ] || fail "Package is not kvdintro"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libstdc++6 libsdl2-2.0-0 libpng16-16; do
    case ", $depends" in *", $lib "*|*", $lib,"*|*", $lib") ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

# Contents.
listing=$(dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|')
for path in /usr/bin/kvdintro /usr/bin/kvdplay /usr/share/man/man6/kvdintro.6.gz \
            /usr/share/man/man1/kvdplay.1.gz /usr/share/applications/kvdintro.desktop \
            /usr/share/bash-completion/completions/kvdintro /usr/share/bash-completion/completions/kvdplay \
            /usr/share/doc/kvdintro/copyright \
            /usr/share/doc/kvdintro/changelog.gz; do
    printf '%s\n' "$listing" | grep -qx "$path" || fail "$path is not in the package"
done
for size in 16 24 32 48 64 128 256; do
    printf '%s\n' "$listing" | grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/kvdintro.png" ||
        fail "the ${size}x${size} icon is not in the package"
done
extra=$(printf '%s\n' "$listing" | grep '^/usr/bin/.' | grep -vx -e /usr/bin/kvdintro -e /usr/bin/kvdplay)
[ -z "$extra" ] || fail "more programs than kvdintro and kvdplay: $extra"
printf '%s\n' "$listing" | grep -q -e kvd_tests -e kvd_bench -e _fuzz -e /include/ -e '\.a$' &&
    fail "tests, benchmarks or build files in the package"

# What it holds works, unpacked into the build tree.
root=$out/root
dpkg-deb -x "$deb" "$root"
for program in kvdintro kvdplay; do
    got=$("$root/usr/bin/$program" --version 2>&1)
    [ "$got" = "$program $version" ] || fail "$program --version says '$got', not '$program $version'"
done
for page in man6/kvdintro.6.gz man1/kvdplay.1.gz; do
    gzip -t "$root/usr/share/man/$page" || fail "$page is not a gzip file"
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || fail "$page: $warnings"
        MANWIDTH=80 man -l "$root/usr/share/man/$page" 2>/dev/null | grep -q "$version" ||
            fail "$page does not show version $version"
    fi
done
# The manual page tells of every option that kvdintro --help lists.
if command -v man >/dev/null; then
    page=$(MANWIDTH=200 man -l "$root/usr/share/man/man6/kvdintro.6.gz" 2>/dev/null)
    for option in $("$root/usr/bin/kvdintro" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        printf '%s\n' "$page" | grep -q -- "$option" || fail "kvdintro.6 does not tell of $option"
    done
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/kvdintro.desktop" || fail "the desktop entry does not validate"
fi
grep -qx 'Icon=kvdintro' "$root/usr/share/applications/kvdintro.desktop" || fail "the desktop entry names another icon"

# Completion: the options come from kvdintro --help, the rates are offered after --rate; in a
# plain bash, and in one with the bash-completion package loaded.
if command -v bash >/dev/null; then
    complete_line() {   # complete_line PRELUDE WORDS...: what the completion offers for the last word
        PATH="$root/usr/bin:$PATH" bash --norc --noprofile -c '
            prelude=$1; shift
            [ -n "$prelude" ] && . "$prelude"
            . "$0"
            COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
            _kvdintro kvdintro "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
            printf "%s\n" "${COMPREPLY[@]}"' "$root/usr/share/bash-completion/completions/kvdintro" "$@"
    }
    preludes=none
    [ -f /usr/share/bash-completion/bash_completion ] && preludes="none /usr/share/bash-completion/bash_completion"
    for prelude in $preludes; do
        [ "$prelude" = none ] && prelude=
        shell="bash${prelude:+ with bash-completion}"
        [ "$(complete_line "$prelude" kvdintro --ra)" = "--rate" ] ||
            fail "$shell: completion of --ra: $(complete_line "$prelude" kvdintro --ra)"
        [ "$(complete_line "$prelude" kvdintro --rate '' | tr '\n' ' ')" = "11500 22500 44100 " ] ||
            fail "$shell: completion after --rate: $(complete_line "$prelude" kvdintro --rate '')"
        complete_line "$prelude" kvdintro --c | grep -qx -- --capture || fail "$shell: completion of --c lacks --capture"
    done
fi

# lintian: no errors (its warnings and notes are printed).
lintian_out=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges')
[ -z "$lintian_out" ] || printf 'lintian:\n%s\n' "$lintian_out"
printf '%s\n' "$lintian_out" | grep -q '^E: ' && fail "lintian reports errors"

[ "$failures" -eq 0 ] && echo "package: all checks passed"
exit $((failures > 0))
