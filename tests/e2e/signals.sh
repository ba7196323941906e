#!/usr/bin/env bash
# The built program on an X server of its own (Xvfb), ended by SIGTERM, SIGINT or SIGHUP as a
# desktop session or a terminal ends it: while the window waits before any START, after a
# finished START, while its box still waits for an answer, in the middle of the statement
# table (held at its 15th row) and in the middle of the certificate rewrite (a long one),
# embedded and through a loopback server.
#
# Each time the program must be gone within 5 s, terminated by that very signal (a shell
# sees 128 + the signal's number), with no box shown on the way out; the database must
# pass `gfix -v -full`, and each step of the update must be there whole or not at all.
#
#   signals.sh --program molkupd --make-db scripts/make-sample-db.sh
#              --fill scripts/fill-certificates.sh [--table FILE]
#
# Through a server only when MOLK_TEST_FB_SERVER (127.0.0.1/PORT, see scripts/fbserver.sh)
# is set. --table writes one line per case: mode, phase, signal, exit status, seconds, gfix.
set -euo pipefail

program="" make_db="" fill="" table=""
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program="$2"; shift ;;
        --make-db) make_db="$2"; shift ;;
        --fill) fill="$2"; shift ;;
        --table) table="$2"; shift ;;
        *) echo "signals: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
for f in "$program" "$make_db" "$fill"; do
    [ -n "$f" ] && [ -e "$f" ] || { echo "signals: missing $f (see the usage at the top)" >&2; exit 2; }
done
for tool in Xvfb xdotool isql-fb gfix; do
    command -v "$tool" >/dev/null || { echo "signals: $tool not found (run scripts/install-deps.sh)" >&2; exit 2; }
done

readonly step_timeout_s=20 # a window to appear, a box to go
readonly end_limit_s=5     # from the signal to the end of the process
readonly main_caption="Aktualizacja bazy danych systemu MOLK"
readonly certificate_rows=200000 # the rewrite then lasts several seconds, embedded and through a server
server="${MOLK_TEST_FB_SERVER:-}"
[ -z "$table" ] || : >"$table"

work=$(mktemp -d /tmp/molk-signals.XXXXXX)
chmod 755 "$work" # a server running as another user reaches the databases too
xvfb_pid="" app_pid=""
cleanup() {
    for pid in "$app_pid" "$xvfb_pid"; do
        [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
    done
    [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "signals: FAILED: $*" >&2
    [ ! -s "$work/app.log" ] || { echo "--- program output:" >&2; cat "$work/app.log" >&2; }
    exit 1
}

. "$(dirname "${BASH_SOURCE[0]}")/x_session.sh"
title=$(app_title "$program")
readonly title
start_x_server

make_home

# The databases: a plain sample; one whose statement table holds at its 15th row (the row's
# insert waits for ever on a key that its own transaction holds: an insert, which leaves no
# back version for gfix to warn about); one with many texts to rewrite. Each case works on a fresh copy.
bash "$make_db" "$work/plain.fdb" >/dev/null
cp "$work/plain.fdb" "$work/held.fdb"
isql-fb -q -bail -user VEMT "$work/held.fdb" >/dev/null <<'EOF' || fail "could not make the held database"
CREATE TABLE HOLD_ROW (N INTEGER NOT NULL PRIMARY KEY);
COMMIT;
SET TERM ^;
CREATE TRIGGER HOLD_NDS FOR DNDSCHEM BEFORE INSERT AS
BEGIN
  IF (NEW.Id = 1823) THEN BEGIN
    INSERT INTO HOLD_ROW VALUES (1);
    EXECUTE STATEMENT 'INSERT INTO HOLD_ROW VALUES (1)'
      ON EXTERNAL RDB$GET_CONTEXT('SYSTEM', 'DB_NAME') AS USER 'VEMT' PASSWORD 'tupe'
      WITH AUTONOMOUS TRANSACTION;
  END
END^
SET TERM ;^
COMMIT;
EOF
cp "$work/plain.fdb" "$work/long.fdb"
bash "$fill" "$work/long.fdb" "$certificate_rows"

# The database name the program and the checks use: a path, or the server's name for it.
db_name() { # mode, file
    if [ "$1" = server ]; then echo "${server}:$2"; else echo "$2"; fi
}

sql_count() { # mode, file, SELECT COUNT(*) ...
    timeout 120 isql-fb -q -user VEMT -password tupe "$(db_name "$1" "$2")" <<<"SET HEADING OFF; $3;" |
        tr -dc '0-9'
}

# Rows of the statement table, added columns, texts still holding '#'.
step_state() { # mode, file
    local nds columns hashes
    nds=$(sql_count "$1" "$2" "SELECT COUNT(*) FROM DNDSCHEM WHERE Id > 1808 AND Id < 8000")
    columns=$(sql_count "$1" "$2" "SELECT COUNT(*) FROM RDB\$RELATION_FIELDS WHERE
        (RDB\$RELATION_NAME = 'PMKLMZIM' AND RDB\$FIELD_NAME = 'DOZWCZAS') OR
        (RDB\$RELATION_NAME = 'PMIKRZP' AND RDB\$FIELD_NAME = 'V10')")
    hashes=$(sql_count "$1" "$2" "SELECT COUNT(*) FROM DNewOchrOs WHERE ParamOchr LIKE '%#%'")
    echo "$nds $columns $hashes"
}

# A case that fails is reported, and the next one still runs: the table shows every phase.
failed=0 case_number=0
case_failed() {
    echo "signals: FAILED: $*" >&2
    failed=1
}

signal_number() { kill -l "$1"; }

later() { # start (date +%s.%N), seconds: true once that many seconds have passed since start
    awk -v a="$1" -v b="$(date +%s.%N)" -v l="$2" 'BEGIN { exit !(b - a > l) }'
}

# One case: the program on a fresh copy of `source`, brought to `phase`, ended by `signal`.
run_case() { # mode, phase, signal, source database
    local mode="$1" phase="$2" signal="$3" source="$4"
    case_number=$((case_number + 1))
    local db="$work/case-$case_number.fdb"
    cp "$source" "$db"
    local hashes_before
    hashes_before=$(sql_count embedded "$db" "SELECT COUNT(*) FROM DNewOchrOs WHERE ParamOchr LIKE '%#%'")
    printf '[MOLK]\nTYPE=INTRBASE\nSERVER NAME=%s\nUSER NAME=vemt\n' "$(db_name "$mode" "$db")" \
        >"$XDG_CONFIG_HOME/molk/aliases.ini"

    "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
    local main
    main=$(window_named "$main_caption")
    if [ "$phase" != before-start ]; then
        pick_alias "$main"
        press_start "$main"
    fi
    case "$phase" in
        box-open) window_named "$title" >/dev/null ;; # the success box, left unanswered
        after-start)
            local box
            box=$(window_named "$title")
            xdo windowfocus --sync "$box" key Return
            for _ in $(seq 50); do window_shown "$title" || break; sleep 0.1; done
            ;;
        mid-step-1 | mid-step-3) sleep 2 ;; # the run reaches the held row, or the rewrite, well within that
    esac
    kill -0 "$app_pid" 2>/dev/null || fail "$mode $phase: the program ended before the signal"

    local start end status=0 box_seen=0 boxes_before=0
    [ "$phase" != box-open ] || boxes_before=1
    start=$(date +%s.%N)
    kill "-$signal" "$app_pid"
    while kill -0 "$app_pid" 2>/dev/null; do
        [ "$boxes_before" = 1 ] || ! window_shown "$title" || box_seen=1
        later "$start" $((end_limit_s + 1)) && break
        sleep 0.05
    done
    end=$(date +%s.%N)
    local seconds
    seconds=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    if kill -0 "$app_pid" 2>/dev/null; then
        kill -KILL "$app_pid"
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
        status="still running"
    else
        wait "$app_pid" || status=$?
    fi
    app_pid=""

    # The server may still be letting the ended program's attachment go.
    local gfix_out gfix_status
    for _ in $(seq 20); do
        gfix_status=0
        gfix_out=$(timeout 120 gfix -v -full -user VEMT -password tupe "$(db_name "$mode" "$db")" 2>&1) ||
            gfix_status=$?
        grep -q "secondary server attachments cannot validate" <<<"$gfix_out" || break
        sleep 0.5
    done
    local gfix_result="clean"
    [ "$gfix_status" = 0 ] && [ -z "$gfix_out" ] || gfix_result="status $gfix_status: $gfix_out"

    local state expected
    state=$(step_state "$mode" "$db")
    case "$phase" in
        before-start | mid-step-1) expected="0 0 $hashes_before" ;;
        box-open | after-start) expected="21 2 0" ;;
        mid-step-3) expected="21 2 $hashes_before" ;;
    esac

    [ -z "$table" ] || printf '%s %s %s %s %s %s\n' "$mode" "$phase" "$signal" "$status" "$seconds" \
        "$gfix_result" >>"$table"
    echo "signals: $mode $phase $signal: exit status $status after ${seconds}s, gfix $gfix_result," \
        "steps (rows, columns, texts with #) $state"
    local want=$((128 + $(signal_number "$signal")))
    [ "$status" = "$want" ] || case_failed "$mode $phase $signal: exit status $status, expected $want"
    awk -v s="$seconds" -v l="$end_limit_s" 'BEGIN { exit !(s <= l) }' ||
        case_failed "$mode $phase $signal: ended after ${seconds}s"
    [ "$box_seen" = 0 ] || case_failed "$mode $phase $signal: a box was shown on the way out"
    [ "$gfix_result" = clean ] || case_failed "$mode $phase $signal: gfix -v -full: $gfix_result"
    [ "$state" = "$expected" ] ||
        case_failed "$mode $phase $signal: steps (rows, columns, texts with #) $state, expected $expected"
}

modes=(embedded)
if [ -n "$server" ]; then
    modes+=(server)
else
    echo "signals: MOLK_TEST_FB_SERVER is not set: embedded only"
fi
for mode in "${modes[@]}"; do
    run_case "$mode" before-start TERM "$work/plain.fdb"
    run_case "$mode" after-start TERM "$work/plain.fdb"
    run_case "$mode" box-open TERM "$work/plain.fdb"
    run_case "$mode" mid-step-1 TERM "$work/held.fdb"
    run_case "$mode" mid-step-3 TERM "$work/long.fdb"
    run_case "$mode" mid-step-1 INT "$work/held.fdb"
    run_case "$mode" mid-step-3 INT "$work/long.fdb"
    run_case "$mode" mid-step-1 HUP "$work/held.fdb"
    run_case "$mode" mid-step-3 HUP "$work/long.fdb"
    run_case "$mode" before-start HUP "$work/plain.fdb"
done
[ "$failed" = 0 ] || { echo "signals: FAILED (see above)" >&2; exit 1; }
echo "signals: all passed"
