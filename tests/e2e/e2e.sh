#!/usr/bin/env bash
# The built program on a real X server of its own (Xvfb), driven with the mouse and the
# keyboard as a user drives it.
#
#   1. A broken alias makes the default exception report appear while the window opens; the
#      user chooses the sample database, presses START, reads the success box and closes the
#      window: the database is updated and the exit code is 0.
#   2. Enter held on START runs the update once: the success box is still on screen when the key
#      comes up. Enter held on a box closes it and presses nothing else.
#   3. A FIFO as the alias file and as the system's login file: each reported, the window opens.
#      A database that is not there: the box "Brak połączenia z bazą danych", the reason on
#      stderr in one line, the password nowhere.
#   4. The client library cannot be loaded (an empty file, a text file, a library without the
#      entry points, each found first through LD_LIBRARY_PATH): one "Application Error" box
#      with the report, no main window, the alias file never opened, and exit code 1.
#
# Box texts are read the way a user copies them: Ctrl+C on the box, then the clipboard.
#
#   e2e.sh --program molkupd --stub-library libstub.so --wm-close molk_wm_close
#          --make-db scripts/make-sample-db.sh [--shots DIR]
set -euo pipefail

program="" stub_library="" wm_close="" make_db="" shots=""
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program="$2"; shift ;;
        --stub-library) stub_library="$2"; shift ;;
        --wm-close) wm_close="$2"; shift ;;
        --make-db) make_db="$2"; shift ;;
        --shots) shots="$2"; shift ;;
        *) echo "e2e: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
for f in "$program" "$stub_library" "$wm_close" "$make_db"; do
    [ -n "$f" ] && [ -e "$f" ] || { echo "e2e: missing $f (see the usage at the top)" >&2; exit 2; }
done
for tool in Xvfb xdotool xclip xprop xset import isql-fb; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool not found (run scripts/install-deps.sh)" >&2; exit 2; }
done

readonly step_timeout_s=20 # any one wait: a window to appear, the program to end
readonly main_caption="Aktualizacja bazy danych systemu MOLK"

readonly whole_test_s=120

work=$(mktemp -d /tmp/molk-e2e.XXXXXX)
xvfb_pid="" app_pid="" watcher_pid="" watchdog_pid=""
cleanup() {
    for pid in "$app_pid" "$watcher_pid" "$xvfb_pid" "$watchdog_pid"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
    [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "e2e: FAILED: stopped (the whole test takes at most ${whole_test_s}s)" >&2; exit 143' TERM INT
(
    sleep "$whole_test_s" &
    sleeper=$!
    trap 'kill "$sleeper" 2>/dev/null; exit 0' TERM
    wait "$sleeper" && kill -TERM $$
) 2>/dev/null &
watchdog_pid=$!

fail() {
    echo "e2e: FAILED: $*" >&2
    if [ -n "${DISPLAY:-}" ] && [ -n "$shots" ]; then
        import -window root "$shots/e2e-failure.png" 2>/dev/null && echo "e2e: screen saved to $shots/e2e-failure.png" >&2
    fi
    [ ! -s "$work/app.log" ] || { echo "--- program output:" >&2; cat "$work/app.log" >&2; }
    exit 1
}

# --- an X server of our own, on a display number it picks itself ---
. "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
title=$(app_title "$program")
readonly title
start_x_server
echo "e2e: X server on $DISPLAY"

# --- the user's home: alias file and login settings where the program looks ---
make_home
aliases="$XDG_CONFIG_HOME/molk/aliases.ini"

db="$work/molk.fdb"
bash "$make_db" "$db" >/dev/null

# --- helpers ---

no_window_named() {
    ! window_shown "$1" || fail "a window \"$1\" is shown"
}

# The text of the message box $1, as Ctrl+C copies it (title, text and buttons between rules).
box_text() {
    local box="$1" copied=""
    # xclip stays behind to serve the selection: keep it off this function's output.
    printf 'nothing copied' | xclip -selection clipboard >/dev/null 2>&1
    xdo windowfocus --sync "$box"
    xdo key --clearmodifiers ctrl+c
    for _ in $(seq 50); do
        copied=$(timeout 5 xclip -o -selection clipboard 2>/dev/null || true)
        [ "$copied" = "nothing copied" ] || break
        sleep 0.1
    done
    # The box's own text: the lines between the second and the third rule.
    awk '/^-+$/ { rule++; next } rule == 2' <<<"$copied"
}

expect_box() { # caption, expected text (lines joined by \n)
    local box text
    box=$(window_named "$1")
    text=$(box_text "$box")
    [ "$text" = "$(printf '%b' "$2")" ] || fail "box \"$1\" says:
$text
expected:
$(printf '%b' "$2")"
    xdo windowfocus --sync "$box" key Return
    echo "e2e: box \"$1\": $(head -n1 <<<"$text")"
}

# Waits for the program to end and sets exit_code (in this shell: only it can wait for it).
wait_for_exit() {
    for _ in $(seq $((step_timeout_s * 10))); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    ! kill -0 "$app_pid" 2>/dev/null || fail "the program did not end within ${step_timeout_s}s"
    exit_code=0
    wait "$app_pid" || exit_code=$?
    app_pid=""
}

sql_count() { # database, SELECT COUNT(*) ...
    timeout 60 isql-fb -q -user VEMT "$1" <<<"SET HEADING OFF; $2;" | tr -dc '0-9'
}

# --- 1. an update run, from start to close ---

cat >"$aliases" <<EOF
[ARCHIWUM]
TYPE=INTRBASE
SERVER NAME=$work/archiwum.fdb
USER NAME=vemt
[MOLK]
TYPE=INTRBASE
SERVER NAME=$db
USER NAME=vemt
; one parameter line only: the lookup fails on it while the window opens
[ZEPSUTY]
TYPE=INTRBASE
SERVER NAME=$work/zepsuty.fdb
EOF

# Arguments change nothing, not even the platform's own options: the window must still
# appear on this X server.
"$program" -platform offscreen -style windows extra >"$work/app.log" 2>&1 &
app_pid=$!

expect_box "$title" "List index out of bounds (1)"
main=$(window_named "$main_caption")
xprop -id "$main" _NET_WM_ICON | grep -q "Icon (32 x 32)" || fail "the window shows no 32 x 32 icon"
[ -z "$shots" ] || import -window root "$shots/e2e-main-window.png"

# The list drops down below the box; typing picks the entry, Enter takes it.
xdo windowfocus --sync "$main"
xdo mousemove --window "$main" 240 64 click 1
sleep 0.3
[ -z "$shots" ] || import -window root "$shots/e2e-list-dropped.png"
xdo type --delay 50 "m"
xdo key Return
press_start "$main"
expect_box "$title" "Modyfikacja bazy danych zakończyła się sukcesem."

"$wm_close" "$main"
wait_for_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code after closing the window, expected 0"
echo "e2e: window closed, exit code 0"

[ "$(sql_count "$db" "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 AND Id < 8000")" = 21 ] ||
    fail "the statement table was not applied"
[ "$(sql_count "$db" "SELECT COUNT(*) FROM RDB\$RELATION_FIELDS WHERE RDB\$FIELD_NAME IN ('DOZWCZAS', 'V10')")" = 2 ] ||
    fail "the columns were not added"
[ "$(sql_count "$db" "SELECT COUNT(*) FROM DNewOchrOs WHERE ParamOchr LIKE '%#%'")" = 0 ] ||
    fail "the parameter texts were not rewritten"
[ -e "$work/archiwum.fdb" ] && fail "the other alias's database was touched"
echo "e2e: the sample database is updated"

# --- 2. a held Enter ---

# The keyboard repeats a held key after 250 ms, 30 times a second.
xset r on
xset r rate 250 30
xset q | grep -q "auto repeat:  on" || fail "auto-repeat is off on this X server"

held_db="$work/molk-held.fdb"
bash "$make_db" "$held_db" >/dev/null
cat >"$aliases" <<EOF
[MOLK]
TYPE=INTRBASE
SERVER NAME=$held_db
USER NAME=vemt
EOF

hold_return() { # window to focus, seconds
    xdo windowfocus --sync "$1"
    xdo keydown Return
    sleep "$2"
    xdo keyup Return
}

"$program" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(window_named "$main_caption")
pick_alias "$main"
xdo key shift+Tab # from the list back to START
hold_return "$main" 2
sleep 0.5
# The held key's repeats neither closed the box nor pressed START again.
expect_box "$title" "Modyfikacja bazy danych zakończyła się sukcesem."
sleep 0.5
no_window_named "$title"
echo "e2e: Enter held on START: the success box stayed"

xdo windowfocus --sync "$main"
xdo key Return
box=$(window_named "$title")
[ "$(box_text "$box")" = "Baza nie wymaga modyfikacji." ] || fail "the second START did not find the update in place"
hold_return "$box" 2
sleep 0.5
no_window_named "$title"
echo "e2e: Enter held on a box: it closed, START was not pressed again"

"$wm_close" "$main"
wait_for_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code after closing the window, expected 0"
[ "$(sql_count "$held_db" "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 AND Id < 8000")" = 21 ] ||
    fail "the held Enter did not update the database"

# --- 3. settings files that are not files, and a refusal that says why ---

# A FIFO as the alias file and another where the system's login file is looked for: neither may
# hold the program before its window appears.
export XDG_CONFIG_DIRS="$work/xdg-system"
mkdir -p "$XDG_CONFIG_DIRS/molk"
mkfifo "$XDG_CONFIG_DIRS/molk/molkupd.ini"
rm -f "$aliases"
mkfifo "$aliases"
"$program" >"$work/app.log" 2>&1 &
app_pid=$!
expect_box "$title" "The alias file \"$aliases\" is a FIFO, not a regular file."
main=$(window_named "$main_caption")
"$wm_close" "$main"
wait_for_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code with FIFOs for settings, expected 0"
grep -qxF "molkupd: the login file \"$XDG_CONFIG_DIRS/molk/molkupd.ini\" is a FIFO, not a regular file; it is ignored" \
    "$work/app.log" || fail "no line on stderr about the FIFO login file"
echo "e2e: FIFO alias and login files: reported, window open, exit code 0"

# A database that is not there: the box says no more than before, stderr says why, and the
# password is in neither.
secret='Sekret;#42'
printf '[Login]\nUserName=vemt\nPassword=%s\n' "$secret" >"$XDG_CONFIG_HOME/molk/molkupd.ini"
rm -f "$aliases"
printf '[MOLK]\nTYPE=INTRBASE\nSERVER NAME=%s\nUSER NAME=vemt\n' "$work/brak.fdb" >"$aliases"
"$program" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(window_named "$main_caption")
pick_alias "$main"
press_start "$main"
expect_box "$title" "Brak połączenia z bazą danych"
"$wm_close" "$main"
wait_for_exit
[ "$exit_code" = 0 ] || fail "exit code $exit_code after a refused connection, expected 0"
reason=$(grep '^molkupd: cannot connect' "$work/app.log") || fail "no reason on stderr for the refused connection"
[ "$(wc -l <<<"$reason")" = 1 ] || fail "more than one line for one refusal: $reason"
grep -qF "\"$work/brak.fdb\": I/O error during \"open\" operation for file" <<<"$reason" &&
    grep -qF "No such file or directory" <<<"$reason" || fail "the reason on stderr reads: $reason"
! grep -qF "$secret" "$work/app.log" || fail "the password is on stderr"
echo "e2e: refused connection: one box, stderr: $reason"
unset XDG_CONFIG_DIRS

# --- 4. no usable client library ---

# The alias file becomes a pipe: whoever opens it for reading lets the watcher through.
rm -f "$aliases"
mkfifo "$aliases"

no_library() { # kind, library file content maker, expected report (after the first line)
    local kind="$1" dir="$work/lib-$1" box text
    mkdir -p "$dir"
    "$2" "$dir/libfbclient.so.2"
    rm -f "$work/alias-opened"
    (exec 3>"$aliases" && touch "$work/alias-opened") &
    watcher_pid=$!

    LD_LIBRARY_PATH="$dir" "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
    box=$(window_named "Application Error")
    text=$(box_text "$box")
    no_window_named "$main_caption"
    local expected_first="^Exception $3 in module $(basename "$program") at [0-9A-F]{8}\\.\$"
    grep -Eq "$expected_first" <<<"$(head -n1 <<<"$text")" || fail "$kind: first line is: $(head -n1 <<<"$text")"
    [ "$(tail -n +2 <<<"$text")" = "$(printf '%b' "$4")" ] || fail "$kind: the report reads:
$text"
    xdo windowfocus --sync "$box" key Return
    wait_for_exit
    [ "$exit_code" = 1 ] || fail "$kind: exit code $exit_code, expected 1"
    [ ! -e "$work/alias-opened" ] || fail "$kind: the alias file was opened"
    kill "$watcher_pid" 2>/dev/null || true
    wait "$watcher_pid" 2>/dev/null || true
    watcher_pid=""
    no_window_named "$main_caption"
    echo "e2e: $kind client library: Application Error box, exit code 1"
}

empty_file() { : >"$1"; }
text_file() { printf 'this is not a shared library\n' >"$1"; }
stub_library_copy() { cp "$stub_library" "$1"; }

missing="InterBase library libfbclient.so.2 not found in the path. Please install InterBase to use this functionality."
no_library empty empty_file EIBClientError "$missing"
no_library text text_file EIBClientError "$missing"
no_library incomplete stub_library_copy EOSError \
    "System Error.  Code: 2.\n$work/lib-incomplete/libfbclient.so.2: undefined symbol: isc_attach_database."

echo "e2e: all passed"
