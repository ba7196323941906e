#!/usr/bin/env bash
# A private Firebird Super server on the loopback address, for the database tests.
#
#   fbserver.sh start DIR     start a server whose files live in DIR (made when missing)
#   fbserver.sh stop DIR      stop it and wait until it is gone
#   fbserver.sh restart DIR   start it again on the same port (also after a kill -9)
#   fbserver.sh status DIR    exit 0 when it runs, 1 otherwise
#
# DIR/server.env then holds, one KEY=VALUE a line (`set -a; . DIR/server.env; set +a`):
#   MOLK_TEST_FB_SERVER=127.0.0.1/PORT   tests connect to 127.0.0.1/PORT:/abs/path.fdb
#   MOLK_TEST_FB_PID=PID                 the server process
#   MOLK_TEST_FB_ROOT=DIR/root           the server's private Firebird root
#
# The server only ever listens on 127.0.0.1 (never use firebird's -p switch: it drops the
# bind address). Its users live in a security database of its own, DIR/security.fdb, in
# which `start` makes VEMT with the password tupe, and OTHER with the password inny (a login
# that owns no database): two Super servers cannot share one security database, so the
# system's one would lock out every other server on the machine.
# It keeps the default lock folder, so that it and embedded access exclude each other on
# one database file instead of corrupting it.
set -euo pipefail

fb_server=/usr/sbin/firebird
first_port=3051
last_port=3150
start_timeout_s=10
stop_timeout_s=10

die() {
    echo "fbserver: $*" >&2
    exit 1
}

# Firebird's library folder (the engine plugin, intl, firebird.msg): the one that holds
# plugins/libEngine12.so, from the engine's package, which the server's package depends on.
find_fb_lib() {
    local engine
    engine=$(dpkg -L firebird3.0-server-core 2>/dev/null | grep -m1 '/plugins/libEngine12\.so$' || true)
    [ -n "$engine" ] && [ -f "$engine" ] || return 1
    dirname "$(dirname "$engine")"
}

usage() {
    echo "usage: $0 start|stop|restart|status DIR" >&2
    exit 2
}

[ $# -eq 2 ] || usage
action="$1"
case "$action" in
    start | restart) mkdir -p "$2" ;;
    stop) [ -d "$2" ] || exit 0 ;;
    status) [ -d "$2" ] || exit 1 ;;
    *) usage ;;
esac
dir="$(cd "$2" && pwd)"
root="$dir/root"
pid_file="$dir/server.pid"
port_file="$dir/server.port"
env_file="$dir/server.env"
log_file="$dir/server.log"
probe_db="$dir/login-probe.fdb"
security_db="$dir/security.fdb"

# True when PID is a live (not zombie) firebird process serving this DIR's root.
is_our_server() {
    local pid="$1"
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    [ -r "/proc/$pid/stat" ] || return 1
    local state
    state=$(sed -E 's/^[0-9]+ \(.*\) ([A-Za-z]).*/\1/' "/proc/$pid/stat" 2>/dev/null) || return 1
    [ "$state" != Z ] && [ "$state" != X ] || return 1
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$fb_server" ] || return 1
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "FIREBIRD=$root"
}

recorded_pid() {
    if [ -r "$pid_file" ]; then
        cat "$pid_file"
    fi
}

sql_quote() {
    printf "'%s'" "${1//\'/\'\'}"
}

port_in_use() {
    if command -v ss >/dev/null; then
        [ -n "$(ss -Htan "( sport = :$1 )" 2>/dev/null)" ] && return 0
    fi
    accepts_connections "$1"
}

# True when the socket listening on 127.0.0.1:PORT is PID's: on a machine where several
# servers start at once, another one may take the port between our check and our bind, and
# then answer in our place.
listens_here() {
    local pid="$1" port="$2"
    command -v ss >/dev/null || return 0
    ss -Htlnp "( sport = :$port )" 2>/dev/null | grep -q "pid=$pid,"
}

accepts_connections() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# Tries the ports from a random one on: servers started at once on one machine, and a
# restart that frees its port for a moment, then seldom meet on one port.
pick_port() {
    local count=$((last_port - first_port + 1)) offset i port
    offset=$((RANDOM % count))
    for ((i = 0; i < count; i++)); do
        port=$((first_port + (offset + i) % count))
        port_in_use "$port" || { echo "$port"; return 0; }
    done
    return 1
}

ensure_user() {
    # Embedded, through the private root, whose firebird.conf names this security database;
    # the user manager makes its tables on first use.
    local out open_db made=0
    if [ -s "$security_db" ]; then
        open_db="CONNECT $(sql_quote "$security_db");"
    else
        rm -f "$security_db"
        open_db="CREATE DATABASE $(sql_quote "$security_db");"
        made=1
    fi
    if ! out=$(FIREBIRD="$root" isql-fb -q -bail -user SYSDBA 2>&1 <<EOF
$open_db
CREATE OR ALTER USER VEMT PASSWORD 'tupe' USING PLUGIN Srp;
CREATE OR ALTER USER OTHER PASSWORD 'inny' USING PLUGIN Srp;
COMMIT;
EOF
    ); then
        printf '%s\n' "$out" >&2
        [ "$made" -eq 0 ] || rm -f "$security_db"
        die "could not make the users VEMT and OTHER in $security_db"
    fi
}

make_root() {
    local port="$1" entry name fb_lib
    fb_lib=$(find_fb_lib) || die "Firebird's library folder (with plugins/libEngine12.so) not found"
    rm -rf "$root"
    mkdir -p "$root/intl"
    for entry in "$fb_lib"/*; do
        name=$(basename "$entry")
        case "$name" in
            firebird.conf | intl) ;;
            *) ln -s "$entry" "$root/$name" ;;
        esac
    done
    # A symlinked intl folder makes every WIN1250 conversion fail: copy it.
    cp "$fb_lib/intl/libfbintl.so" "$root/intl/"
    cp "$(readlink -f "$fb_lib/intl/fbintl.conf")" "$root/intl/fbintl.conf"
    cat >"$root/firebird.conf" <<EOF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
ServerMode = Super
SecurityDatabase = $security_db
UdfAccess = None
EOF
}

make_probe_db() {
    # A database of our own for the login check (VEMT may not create one over the wire).
    local out
    [ -s "$probe_db" ] && return 0
    rm -f "$probe_db"
    out=$(isql-fb -q -bail 2>&1 <<EOF
SET SQL DIALECT 1;
CREATE DATABASE $(sql_quote "$probe_db") USER 'VEMT' DEFAULT CHARACTER SET WIN1250;
COMMIT;
EOF
    ) || {
        printf '%s\n' "$out" >&2
        rm -f "$probe_db"
        die "could not make $probe_db"
    }
}

check_login() {
    # Proves that the server answers and that VEMT/tupe may log in.
    local port="$1" out
    # shellcheck disable=SC2016 # RDB$DATABASE is SQL, not a shell variable
    if ! out=$(echo 'SELECT 1 FROM RDB$DATABASE;' |
        isql-fb -q -bail -user VEMT -password tupe "127.0.0.1/$port:$probe_db" 2>&1); then
        printf '%s\n' "$out" >&2
        return 1
    fi
}

start_on() {
    local port="$1" pid waited=0
    accepts_connections "$port" && die "port $port on 127.0.0.1 is taken by another process"
    make_root "$port"
    ensure_user
    make_probe_db
    FIREBIRD="$root" setsid "$fb_server" >"$log_file" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$pid_file"
    echo "$port" >"$port_file"
    while ! accepts_connections "$port"; do
        if ! is_our_server "$pid"; then
            cat "$log_file" >&2 || true
            die "the server exited at start (log: $log_file)"
        fi
        if [ "$waited" -ge $((start_timeout_s * 20)) ]; then
            kill "$pid" 2>/dev/null || true
            die "the server did not accept connections on 127.0.0.1:$port within ${start_timeout_s} s"
        fi
        sleep 0.05
        waited=$((waited + 1))
    done
    if ! listens_here "$pid" "$port"; then
        stop_server
        echo "fbserver: port $port on 127.0.0.1 was taken by another process while the server started" >&2
        port_taken=1
        return 0
    fi
    if ! check_login "$port"; then
        stop_server
        die "the server on 127.0.0.1:$port refused the login VEMT/tupe"
    fi
    {
        echo "MOLK_TEST_FB_SERVER=127.0.0.1/$port"
        echo "MOLK_TEST_FB_PID=$pid"
        echo "MOLK_TEST_FB_ROOT=$root"
    } >"$env_file"
    echo "firebird server $pid on 127.0.0.1/$port (env: $env_file)"
}

stop_server() {
    local pid waited=0
    pid=$(recorded_pid)
    if is_our_server "$pid"; then
        kill "$pid" 2>/dev/null || true
        while is_our_server "$pid"; do
            if [ "$waited" -eq $((stop_timeout_s * 20)) ]; then
                echo "fbserver: server $pid ignored SIGTERM for ${stop_timeout_s} s, killing it" >&2
                kill -9 "$pid" 2>/dev/null || true
            elif [ "$waited" -ge $((stop_timeout_s * 40)) ]; then
                die "server $pid still runs ${stop_timeout_s} s after SIGKILL"
            fi
            sleep 0.05
            waited=$((waited + 1))
        done
    fi
    rm -f "$pid_file" "$env_file"
}

case "$action" in
    start)
        if is_our_server "$(recorded_pid)"; then
            echo "firebird server $(recorded_pid) already runs (env: $env_file)"
            exit 0
        fi
        # A port taken by another server while this one started is given up for another.
        for _ in 1 2 3 4 5; do
            port=$(pick_port) || die "no free port in $first_port..$last_port"
            port_taken=0
            start_on "$port"
            [ "$port_taken" -eq 1 ] || exit 0
        done
        die "every port tried was taken while the server started"
        ;;
    restart)
        [ -r "$port_file" ] || die "no server was started in $dir"
        port=$(cat "$port_file")
        stop_server
        port_taken=0
        start_on "$port"
        [ "$port_taken" -eq 0 ] || die "could not start the server again on port $port"
        ;;
    stop)
        stop_server
        ;;
    status)
        is_our_server "$(recorded_pid)"
        ;;
    *)
        usage
        ;;
esac
