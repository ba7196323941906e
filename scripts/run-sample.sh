#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine and opens the update tool on a sample
# database, opened embedded (no server needed).
#
#   run-sample.sh [--fresh]
#
#   --fresh   make the sample database anew (it is made only when missing, so after one
#             update the tool reports that the database needs none)
#
# What it leaves behind, never overwriting a file of yours:
#   ~/.local/share/molk/sample.fdb        the sample database, as before the update
#   $XDG_CONFIG_HOME/molk/aliases.ini     an alias file listing it, when you have none
#   $XDG_CONFIG_HOME/molk/molkupd.ini     the default login (mode 0600), when you have none
# ($XDG_CONFIG_HOME defaults to ~/.config.)
#
# Run as a normal user, it installs through sudo and adds you to the group firebird, which
# embedded Firebird needs for its lock folder /tmp/firebird (the group is made, as
# firebird3.0-server makes it, when missing). The group holds from your next login; until
# then this script opens the database through `sg firebird`.
set -euo pipefail

usage() {
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
    exit "${1:-0}"
}

fresh=0
while [ $# -gt 0 ]; do
    case "$1" in
        --fresh) fresh=1 ;;
        -h | --help) usage 0 ;;
        *) echo "run-sample: unknown argument: $1" >&2; usage 2 >&2 ;;
    esac
    shift
done

cd "$(dirname "$0")/.."
root=$(pwd)

# The tool is a desktop window: without a display there is nothing to show it on.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    cat >&2 <<'EOF'
run-sample: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so the window cannot open.
  Run this from a desktop session, or with X forwarding (ssh -X).
  To try it without a screen, start it on a virtual X server:
      xvfb-run -a bash scripts/run-sample.sh
  (the window then opens where nobody sees it; the tests drive it that way).
EOF
    exit 1
fi
[ -n "${HOME:-}" ] || { echo "run-sample: HOME is not set" >&2; exit 1; }

echo "run-sample: installing what is missing"
bash scripts/install-deps.sh --run

echo "run-sample: building"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMOLK_BUILD_TESTS=OFF -DMOLK_BUILD_BENCH=OFF >/dev/null
cmake --build build --target molkupd
program="$root/build/src/molkupd"

# Embedded Firebird keeps its locks in /tmp/firebird, made by whoever opens a database first:
# with the group firebird it is shared by that group, without it it is private to its maker.
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
lock_dir=/tmp/firebird
fix_lock_dir="sudo chgrp -R firebird $lock_dir && sudo chmod -R g+rwX $lock_dir"
if ! getent group firebird >/dev/null; then
    "${sudo_cmd[@]}" adduser --system --quiet --home /var/lib/firebird --group \
        --gecos "Firebird Database Administator" firebird
    echo "run-sample: made the system group firebird"
fi
# In the group firebird: the user $1 as the system knows it, or (no argument) this session.
in_firebird_group() { [[ " $(id -nG "$@") " == *" firebird "* ]]; }
embedded=() # runs a command that opens a database embedded
if [ "$(id -u)" -ne 0 ]; then
    me=$(id -un)
    if ! in_firebird_group "$me"; then
        "${sudo_cmd[@]}" adduser --quiet "$me" firebird
        echo "run-sample: added you ($me) to the group firebird: it holds from your next login"
    fi
    if ! in_firebird_group; then
        echo "run-sample: this session is not in the group firebird yet: the database is opened through 'sg firebird'"
        embedded=(sg firebird -c)
    fi
fi
run_embedded() {
    if [ ${#embedded[@]} -eq 0 ]; then
        "$@"
    else
        "${embedded[@]}" "$(printf '%q ' "$@")"
    fi
}
if [ -d "$lock_dir" ] && ! run_embedded test -w "$lock_dir" -a -x "$lock_dir"; then
    cat >&2 <<EOF
run-sample: the Firebird lock folder $lock_dir belongs to $(stat -c %U:%G "$lock_dir") (mode $(stat -c %a "$lock_dir")):
  it was made before the group firebird existed, and you cannot use it. Give it to the group:
      $fix_lock_dir
  then run this again.
EOF
    exit 1
fi
if [ -d "$lock_dir" ] && [ "$(stat -c %G "$lock_dir")" != firebird ]; then
    echo "run-sample: note: $lock_dir is not in the group firebird, so other users cannot open databases embedded; to share it: $fix_lock_dir"
fi

data_dir="$HOME/.local/share/molk"
database="$data_dir/sample.fdb"
mkdir -p "$data_dir"
if [ "$fresh" -eq 1 ] || [ ! -e "$database" ]; then
    run_embedded bash scripts/make-sample-db.sh --force "$database"
    echo "run-sample: made the sample database $database"
else
    echo "run-sample: using the sample database $database (--fresh makes it anew)"
fi

# The tool looks in $XDG_CONFIG_HOME when it is an absolute path, else in ~/.config.
config_home="${XDG_CONFIG_HOME:-}"
[[ "$config_home" == /* ]] || config_home="$HOME/.config"
config_dir="$config_home/molk"
mkdir -p "$config_dir"

alias_section="[MOLK_SAMPLE]
TYPE=INTRBASE
SERVER NAME=$database
USER NAME=vemt"
aliases="$config_dir/aliases.ini"
if [ -e "$aliases" ]; then
    echo "run-sample: keeping your alias file $aliases"
    if ! grep -qF "SERVER NAME=$database" "$aliases"; then
        echo "run-sample: it does not list the sample database; to list it, add:"
        sed 's/^/    /' <<<"$alias_section"
    fi
else
    printf '; Made by scripts/run-sample.sh: the sample database, opened embedded.\n%s\n' \
        "$alias_section" >"$aliases"
    echo "run-sample: wrote the alias file $aliases"
fi
if [ -n "${MOLK_ALIAS_FILE:-}" ]; then
    echo "run-sample: note: MOLK_ALIAS_FILE is set, so the tool reads $MOLK_ALIAS_FILE instead"
fi

settings="$config_dir/molkupd.ini"
if [ -e "$settings" ]; then
    echo "run-sample: keeping your login settings $settings"
else
    (umask 077 && printf '[Login]\nUserName=vemt\nPassword=tupe\n' >"$settings")
    chmod 600 "$settings"
    echo "run-sample: wrote the default login settings $settings"
fi

echo "run-sample: starting $program (choose MOLK_SAMPLE, press START)"
if [ ${#embedded[@]} -eq 0 ]; then
    exec "$program"
fi
exec "${embedded[@]}" "$(printf '%q' "$program")"
