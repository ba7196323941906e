#!/usr/bin/env bash
# Makes a fresh sample product database (dialect 1, WIN1250, owned by VEMT) through the
# embedded engine: no server, no input, safe to run in CI.
#
#   make-sample-db.sh [--force] [--empty] [--schema FILE] PATH
#
#   --force        replace PATH when it exists (otherwise an existing file is refused)
#   --empty        create the database only, without any schema
#   --schema FILE  use FILE instead of sampledb/schema.sql
#
# The database is built under a temporary name next to PATH and moved into place only
# when every statement succeeded, so a failed run never leaves a half-made file at PATH.
set -euo pipefail

usage() {
    echo "usage: $0 [--force] [--empty] [--schema FILE] PATH" >&2
    exit 2
}

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
schema="$here/../sampledb/schema.sql"
force=0
empty=0
target=""
while [ $# -gt 0 ]; do
    case "$1" in
        --force) force=1 ;;
        --empty) empty=1 ;;
        --schema) [ $# -ge 2 ] || usage; schema="$2"; shift ;;
        -h|--help) usage ;;
        -*) echo "unknown option: $1" >&2; usage ;;
        *) [ -z "$target" ] || usage; target="$1" ;;
    esac
    shift
done
[ -n "$target" ] || usage

isql=$(command -v isql-fb || true)
[ -n "$isql" ] || { echo "isql-fb not found (run scripts/install-deps.sh)" >&2; exit 1; }

target_dir=$(dirname "$target")
[ -d "$target_dir" ] || { echo "no such directory: $target_dir" >&2; exit 1; }
target="$(cd "$target_dir" && pwd)/$(basename "$target")"
if [ -e "$target" ] && [ "$force" -ne 1 ]; then
    echo "refusing to overwrite $target (use --force)" >&2
    exit 1
fi
if [ "$empty" -ne 1 ]; then
    [ -r "$schema" ] || { echo "schema not readable: $schema" >&2; exit 1; }
    schema="$(cd "$(dirname "$schema")" && pwd)/$(basename "$schema")"
fi

work=$(mktemp -d "$target_dir/.make-sample-db.XXXXXX")
trap 'rm -rf "$work"' EXIT
db="$work/new.fdb"
script="$work/create.sql"

sql_quote() { printf "'%s'" "${1//\'/\'\'}"; }

{
    echo "SET SQL DIALECT 1;"
    echo "CREATE DATABASE $(sql_quote "$db") USER 'VEMT' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1250;"
    [ "$empty" -eq 1 ] || echo "INPUT $(sql_quote "$schema");"
    echo "COMMIT;"
} > "$script"

# -bail stops at the first failing statement and makes isql exit non-zero; the output is
# checked as well, because a failure inside an INPUT file must never pass unnoticed.
status=0
output=$("$isql" -q -bail -user VEMT -i "$script" 2>&1) || status=$?
if [ "$status" -ne 0 ] || grep -qE 'Statement failed|SQLSTATE|^Use CONNECT or CREATE DATABASE' <<<"$output"; then
    echo "make-sample-db: isql-fb failed (exit status $status) building $target" >&2
    printf '%s\n' "$output" >&2
    exit 1
fi
[ -s "$db" ] || { echo "make-sample-db: no database was created" >&2; exit 1; }

mv -f "$db" "$target"
