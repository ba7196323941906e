# Shared by the end-to-end scripts, sourced: an X server of their own, a home where the program
# finds its settings, and xdotool with a deadline. The sourcing script defines `fail`, `work` and
# `step_timeout_s`.

# Starts Xvfb on a display number it picks itself; sets xvfb_pid and DISPLAY.
start_x_server() {
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
        sleep 0.1
    done
    [ -s "$work/display" ] || fail "Xvfb gave no display number"
    export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
}

# A home of the test's own, with the default login in the user's settings file.
make_home() {
    export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
    export QT_QPA_PLATFORM=xcb
    unset MOLK_ALIAS_FILE LD_LIBRARY_PATH QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS || true
    mkdir -p "$XDG_CONFIG_HOME/molk" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
    printf '[Login]\nUserName=vemt\nPassword=tupe\n' >"$XDG_CONFIG_HOME/molk/molkupd.ini"
    chmod 600 "$XDG_CONFIG_HOME/molk/molkupd.ini"
}

# xdotool, bounded: --sync waits forever when what it waits for never happens.
xdo() {
    timeout "$step_timeout_s" xdotool "$@" || fail "xdotool $* did not succeed within ${step_timeout_s}s"
}

# The application's title, which the program's boxes carry: the executable's name ($1), cut at
# its first ".", lower case after the first letter.
app_title() {
    local name
    name=$(basename "$1")
    name=${name%%.*}
    echo "${name:0:1}$(tr '[:upper:]' '[:lower:]' <<<"${name:1}")"
}

# True when a visible window's whole title is $1; does not wait.
window_shown() { [ -n "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null)" ]; }

# Waits for a visible window whose whole title is $1; prints its id.
window_named() {
    local id
    id=$(timeout "$step_timeout_s" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) ||
        fail "no window \"$1\" within ${step_timeout_s}s"
    [ -n "$id" ] || fail "no window \"$1\""
    echo "$id"
}

# In the main window $1: the list drops down below the box; typing picks the entry starting
# with "m", Enter takes it.
pick_alias() {
    xdo windowfocus --sync "$1"
    xdo mousemove --window "$1" 240 64 click 1
    sleep 0.3
    xdo type --delay 50 "m"
    xdo key Return
}

press_start() { xdo mousemove --window "$1" 189 162 click 1; }
