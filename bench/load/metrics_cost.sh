#!/usr/bin/env bash
# What an operator's scraper costs a loaded server: runs the same load twice against a fresh
# server (web and telnet on free loopback ports), once alone and once with a scraper that
# fetches /metrics and /healthz every second, and prints the load tool's server CPU per key
# for each run and the scrapes' times and sizes. A benchmark, not a pass/fail test.
# Usage: metrics_cost.sh TIRN TIRN_LOAD [tirn_load arguments...]
#   e.g. metrics_cost.sh build/tirn build/tirn_load -players 1000 -spectators 1000 -interval 500 -duration 30 -ramp 10
set -euo pipefail
tirn=$1
load=$2
shift 2

run() {
  local scrape=$1
  shift
  local dir server port="" telnet="" scraper=""
  dir=$(mktemp -d)
  "$tirn" -webserve 127.0.0.1:0 -serve 127.0.0.1:0 -savedir "$dir/saves" >"$dir/server.log" 2>&1 &
  server=$!
  for _ in $(seq 1 200); do
    port=$(grep -o 'web server listening on [^ ]*' "$dir/server.log" | grep -o '[0-9]*$' | head -1 || true)
    telnet=$(grep -o 'telnet server listening on .* (port [0-9]*)' "$dir/server.log" | grep -o '[0-9]*)$' | tr -d ')' | head -1 || true)
    [ -n "$port" ] && [ -n "$telnet" ] && break
    sleep 0.05
  done
  if [ -z "$port" ] || [ -z "$telnet" ]; then
    echo "server did not start:"; cat "$dir/server.log"; kill "$server" 2>/dev/null || true; exit 1
  fi
  if [ "$scrape" = yes ]; then
    (
      while kill -0 "$server" 2>/dev/null; do
        curl -s -o /dev/null -w '%{time_total} %{size_download} %{http_code}\n' "http://127.0.0.1:$port/metrics" >>"$dir/metrics.txt" || true
        curl -s -o /dev/null -w '%{time_total} %{size_download} %{http_code}\n' "http://127.0.0.1:$port/healthz" >>"$dir/healthz.txt" || true
        sleep 1
      done
    ) &
    scraper=$!
  fi
  "$load" -port "$port" -telnetport "$telnet" -pid "$server" "$@" >"$dir/load.txt" || true
  [ -n "$scraper" ] && kill "$scraper" 2>/dev/null || true
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  echo "== scraper: $scrape"
  grep -E 'CPU per key|players|p50|p99' "$dir/load.txt" | head -8 || true
  for route in metrics healthz; do
    if [ -s "$dir/$route.txt" ]; then
      sort -n "$dir/$route.txt" | awk -v r="/$route" '
        { t[NR] = $1; size = $2; if ($3 != 200) bad++ }
        END { printf "%s: %d scrapes, median %.2f ms, max %.2f ms, %d bytes, %d not 200\n",
                     r, NR, t[int((NR + 1) / 2)] * 1000, t[NR] * 1000, size, bad }'
    fi
  done
  rm -rf "$dir"
}

run no "$@"
run yes "$@"
