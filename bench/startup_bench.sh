#!/usr/bin/env bash
# How long the window takes to appear on a real X server (Xvfb) when the alias file is big.
# Not a test: it prints its figures as a Markdown block.
#
#   startup_bench.sh --program molkupd [--runs N] [--limit S] [--cases "small tiny listed long"]
#
#   --runs N    runs per case (default 5); the median and the slowest are shown
#   --limit S   a run that has no window after S seconds is stopped and shown as "> S" (default 60)
#
# Cases, each an alias file in the user's configuration folder:
#   small       three listed aliases (the usual file)
#   tiny        the largest file the reader accepts (1 MiB): 174,762 sections "[abc]" without TYPE
#   listed      20,000 listed aliases (TYPE=INTRBASE, SERVER NAME, USER NAME=vemt), 1,040,000 bytes
#   long        one alias with 1 MiB of parameter lines, then a listed alias
set -euo pipefail

program="" runs=5 limit_s=60 cases="small tiny listed long"
while [ $# -gt 0 ]; do
    case "$1" in
        --program) program="$2"; shift ;;
        --runs) runs="$2"; shift ;;
        --limit) limit_s="$2"; shift ;;
        --cases) cases="$2"; shift ;;
        *) echo "startup_bench: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[ -x "$program" ] || { echo "startup_bench: --program must name the built molkupd" >&2; exit 2; }
for tool in Xvfb xdotool python3; do
    command -v "$tool" >/dev/null || { echo "startup_bench: $tool not found" >&2; exit 2; }
done

readonly caption="Aktualizacja bazy danych systemu MOLK"
readonly max_file_bytes=$((1024 * 1024)) # the alias reader's own limit

work=$(mktemp -d /tmp/molk-startup.XXXXXX)
xvfb_pid="" app_pid=""
cleanup() {
    for pid in "$app_pid" "$xvfb_pid"; do
        [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
    done
    [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "startup_bench: $*" >&2
    exit 1
}

# The end-to-end tests' X server and home: Xvfb on a display it picks, the settings folders.
. "$(dirname "${BASH_SOURCE[0]}")/../tests/e2e/x_session.sh"
make_home
mkdir -p "$work/cases"

# --- the alias files ---
python3 - "$work/cases" "$max_file_bytes" <<'EOF'
import itertools, sys
folder, limit = sys.argv[1], int(sys.argv[2])

def write(name, text):
    data = text.encode()
    assert len(data) <= limit, (name, len(data))
    with open(f"{folder}/{name}.ini", "wb") as f:
        f.write(data)

def listed(name, path="/d"):
    return f"[{name}]\nTYPE=INTRBASE\nSERVER NAME={path}\nUSER NAME=vemt\n"

write("small", "".join(listed(n, f"/nowhere/{n}.fdb") for n in ("MOLK", "ARCHIWUM", "TEST")))

# Names of three characters, no two equal ignoring letter case: "[abc]\n" is 6 bytes.
symbols = "0123456789abcdefghijklmnopqrstuvwxyz!$%&()*+,-./<>?@^_{|}~"
sections = limit // 6
names = itertools.islice(("".join(t) for t in itertools.product(symbols, repeat=3)), sections)
text = "".join(f"[{n}]\n" for n in names)
write("tiny", text + ";" * (limit - len(text) - 1) + "\n")

# 52 bytes an alias: 20,000 of them come near the limit.
write("listed", "".join(listed(f"{i:05d}") for i in range(20000)))

head = "[DUZY]\nTYPE=INTRBASE\nSERVER NAME=/nowhere/duzy.fdb\nUSER NAME=vemt\n"
tail = listed("MOLK")
line = "A=1\n"
write("long", head + line * ((limit - len(head) - len(tail)) // len(line)) + tail)
EOF

# --- an X server of our own ---
start_x_server

now_ns() { date +%s%N; }

# Seconds from the start of the process until its window is visible, or "> limit".
one_run() {
    local start end
    start=$(now_ns)
    "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
    local deadline=$((start + limit_s * 1000000000))
    while :; do
        if window_shown "$caption"; then
            end=$(now_ns)
            break
        fi
        kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "the program ended"; }
        if [ "$(now_ns)" -ge "$deadline" ]; then
            end=""
            break
        fi
        sleep 0.01
    done
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    if [ -n "$end" ]; then
        awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
    else
        echo "> $limit_s"
    fi
}

summary() { # times, one a line: median and slowest; "> S" counts as the slowest
    { grep -v '^>' | grep . | sort -g || true; } | awk -v over="$1" '
        { t[NR] = $0 " s" }
        END { n = NR; for (i = 0; i < over; i++) t[++n] = "> '"$limit_s"' s"
              printf "%s | %s", t[int((n + 1) / 2)], t[n] }'
}

echo "Window on screen after the process starts, Xvfb (xcb); $runs runs a case, limit ${limit_s} s."
echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)."
echo
echo "| alias file | bytes | sections | listed | median | slowest |"
echo "|---|---:|---:|---:|---:|---:|"
for case in $cases; do
    file="$work/cases/$case.ini"
    cp "$file" "$XDG_CONFIG_HOME/molk/aliases.ini"
    times=""
    for _ in $(seq "$runs"); do
        t=$(one_run)
        echo "startup_bench: $case: $t s" >&2
        times+="$t"$'\n'
        # A run that hit the limit would only hit it again.
        [ "${t#>}" = "$t" ] || break
    done
    sections=$(grep -c '^\[' "$file" || true)
    listed=$(grep -c '^USER NAME=vemt$' "$file" || true)
    echo "| $case | $(stat -c %s "$file") | $sections | $listed | $(printf '%s' "$times" | summary "$(grep -c '^>' <<<"$times" || true)") |"
done
echo
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)."
