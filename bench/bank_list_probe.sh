#!/usr/bin/env bash
# The bank entry list on its own: seeds the two bank companies of bench/run
# (10,000 open invoices each), imports their statements and times the entry
# lists with bank_figure.py, then lists each company once more on a fresh
# server and prints the reply's size beside the memory the list took: VmRSS
# before the request and VmHWM after it.
#
#   bench/bank_list_probe.sh [BUILD]     # BUILD: a build of bench/ (default build-bench)
#
# Build first (as bench/run does):
#   cmake -S bench -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF
#   cmake --build build-bench -j 2 --target quorvane reference_writer
# Environment: BENCH_ROUNDS lists per company (default 5), BENCH_KEEP=1 keeps the
# temporary directory. Every wait is bounded by a number of tries.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-bench}
rounds=${BENCH_ROUNDS:-5}
lines=10000
companies=(bench-bank-mt940 bench-bank-camt)
server_bin=$build/quorvane/src/web/quorvane
writer_bin=$build/reference_writer
for bin in "$server_bin" "$writer_bin"; do
    [ -x "$bin" ] || { echo "bank_list_probe: $bin is missing: build it first" >&2; exit 1; }
done

tmp=$(mktemp -d -t quorvane-bank.XXXXXX)
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    if [ "${BENCH_KEEP:-0}" = 1 ]; then echo "kept $tmp" >&2; else rm -rf "$tmp"; fi
}
trap cleanup EXIT

db=$tmp/quorvane.db
for company in "${companies[@]}"; do
    "$writer_bin" --db "$db" --company "$company" --documents "$lines" --batch 1000 --seconds 300 >/dev/null
done
python3 "$root/bench/bank_statements.py" --lines "$lines" --mt940-company "${companies[0]}" \
    --camt-company "${companies[1]}" --out "$tmp/bank"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port

start_server() {
    DATABASE_URL="sqlite:$db" QUORVANE_SINGLE_USER=1 QUORVANE_BIND=127.0.0.1 QUORVANE_PORT=$port \
        QUORVANE_STATIC="$tmp/static" "$server_bin" >>"$tmp/server.log" 2>&1 &
    server_pid=$!
    local try
    for try in $(seq 1 300); do
        [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 1 "$base/api/v1/health")" = 200 ] && break
        sleep 0.1
    done
    sleep 1
}
stop_server() {
    kill "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}
memory_kib() { awk -v field="$1:" '$1 == field { print $2 }' "/proc/$server_pid/status"; }

start_server
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
python3 "$root/bench/bank_figure.py" --base "$base" --bodies "$tmp/bank" --lines "$lines" \
    --mt940-company "${companies[0]}" --camt-company "${companies[1]}" --rounds "$rounds" --out "$tmp/bank.json"
stop_server

for company in "${companies[@]}"; do
    start_server
    before=$(memory_kib VmRSS)
    curl -s -o "$tmp/$company.json" "$base/api/v1/bankimport/entries?company_id=$company"
    peak=$(memory_kib VmHWM)
    stop_server
    awk -v company="$company" -v before="$before" -v peak="$peak" -v bytes="$(stat -c %s "$tmp/$company.json")" \
        'BEGIN { printf "bank list %s: reply %.2f MiB, VmRSS before %.1f MiB, VmHWM after %.1f MiB: +%.1f MiB, %.1f x the reply\n",
                 company, bytes / 1048576, before / 1024, peak / 1024, (peak - before) / 1024, (peak - before) * 1024 / bytes }'
done
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
