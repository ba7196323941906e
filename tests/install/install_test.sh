#!/usr/bin/env bash
# The installation as an administrator gets it, from the build folder's install rules.
#
#   install_test.sh tree BUILD_DIR DEST       install into DEST (made anew) under the prefix /usr;
#                                             it holds exactly the expected files, the desktop entry
#                                             validates, every icon has its size
#   install_test.sh package BUILD_DIR WORK    build the .deb in WORK (made anew) with cpack; its
#                                             control file names the run-time packages and it holds
#                                             the same files
set -euo pipefail

[ $# -eq 3 ] || { echo "usage: $0 tree|package BUILD_DIR DIR" >&2; exit 2; }
mode=$1 build=$2 dir=$3

fail() {
    echo "install: FAILED: $*" >&2
    exit 1
}

# What an installation holds, and nothing else (no tests, benchmark or fuzzing files).
expected="usr/bin/molkupd
usr/share/applications/molkupd.desktop
usr/share/doc/molkupd/aliases.sample.ini"
for size in 32 48 64 128 256; do
    expected+=$'\n'"usr/share/icons/hicolor/${size}x${size}/apps/molkupd.png"
done
expected=$(sort <<<"$expected")

same_files() { # what, actual list
    [ "$2" = "$expected" ] || fail "$1 holds:
$2
expected:
$expected"
}

case "$mode" in
    tree)
        rm -rf "$dir"
        mkdir -p "$dir"
        DESTDIR="$dir" cmake --install "$build" --prefix /usr >"$dir.log" 2>&1 || { cat "$dir.log" >&2; fail "cmake --install"; }
        same_files "the installation" "$(cd "$dir" && find . -type f -o -type l | sed 's|^\./||' | sort)"
        [ -x "$dir/usr/bin/molkupd" ] || fail "the program is not executable"
        out=$(desktop-file-validate "$dir/usr/share/applications/molkupd.desktop" 2>&1) &&
            [ -z "$out" ] || fail "desktop-file-validate: $out"
        entry="$dir/usr/share/applications/molkupd.desktop"
        for line in "Name=Aktualizacja bazy danych systemu MOLK" "Exec=molkupd" "Icon=molkupd" "Terminal=false"; do
            grep -qxF "$line" "$entry" || fail "the desktop entry has no line $line"
        done
        for size in 32 48 64 128 256; do
            icon="$dir/usr/share/icons/hicolor/${size}x${size}/apps/molkupd.png"
            file -b "$icon" | grep -q "^PNG image data, $size x $size," || fail "$icon: $(file -b "$icon")"
        done
        echo "install: $(wc -l <<<"$expected") files, the desktop entry validates"
        ;;
    package)
        rm -rf "$dir"
        mkdir -p "$dir"
        (cd "$dir" && cpack -G DEB --config "$build/CPackConfig.cmake") >"$dir.log" 2>&1 ||
            { cat "$dir.log" >&2; fail "cpack -G DEB"; }
        debs=("$dir"/molkupd_*_amd64.deb)
        [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single molkupd_*_amd64.deb in $dir"
        deb=${debs[0]}
        [ "$(dpkg-deb -f "$deb" Package)" = molkupd ] || fail "package name $(dpkg-deb -f "$deb" Package)"
        depends=$(dpkg-deb -f "$deb" Depends)
        # Package names alone, one a line, versions dropped.
        names=$(tr ',' '\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sort -u)
        for needed in libfbclient2 firebird3.0-server-core libqt6widgets6 libqt6gui6 libqt6core6 \
            fonts-dejavu-extra libc6 libstdc++6; do
            grep -qxF "$needed" <<<"$names" || fail "Depends does not name $needed: $depends"
        done
        same_files "the package" "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort)"
        echo "install: $(basename "$deb"), Depends: $depends"
        ;;
    *)
        fail "unknown mode $mode"
        ;;
esac
