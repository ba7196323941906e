#!/usr/bin/env bash
# Adds N generated rows to DNewOchrOs of a sample database, through the embedded engine.
#
#   fill-certificates.sh PATH N
#
# Every generated ParamOchr holds three '#' (four parameters) and one Windows-1250 letter.
# Ids continue above the highest one present (at least from 1001 on), so the script can be
# run several times on one database. All rows go in one server-side loop and one commit.
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 PATH N" >&2
    exit 2
fi
db="$1"
count="$2"
[[ "$count" =~ ^[0-9]{1,9}$ ]] || { echo "N must be a whole number below 10^9: $count" >&2; exit 2; }
count=$((10#$count))
[ -f "$db" ] || { echo "no such database: $db" >&2; exit 1; }
db="$(cd "$(dirname "$db")" && pwd)/$(basename "$db")"

isql=$(command -v isql-fb || true)
[ -n "$isql" ] || { echo "isql-fb not found (run scripts/install-deps.sh)" >&2; exit 1; }

status=0
output=$("$isql" -q -bail -user VEMT "$db" 2>&1 <<EOF
SET SQL DIALECT 1;
SET TERM ^ ;
EXECUTE BLOCK AS
    DECLARE first_id INTEGER;
    DECLARE i INTEGER = 0;
BEGIN
    SELECT MAXVALUE(COALESCE(MAX(Id), 0), 1000) + 1 FROM DNewOchrOs INTO :first_id;
    WHILE (i < $count) DO
    BEGIN
        INSERT INTO DNewOchrOs (Id, NrCertyf, ParamOchr)
        VALUES (:first_id + :i,
                'CE ' || CAST(1000 + MOD(:i, 9000) AS INTEGER) || '/' || CAST(MOD(:i, 100) AS INTEGER),
                'EN 388#' || CAST(4000 + MOD(:i, 1000) AS INTEGER) || '#Kat. II#R' || x'EA' || 'kawice ochronne nr ' || :i);
        i = i + 1;
    END
END^
SET TERM ; ^
COMMIT;
EOF
) || status=$?
if [ "$status" -ne 0 ] || grep -qE 'Statement failed|SQLSTATE' <<<"$output"; then
    echo "fill-certificates: isql-fb failed (exit status $status) on $db" >&2
    printf '%s\n' "$output" >&2
    exit 1
fi
