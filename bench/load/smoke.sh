#!/usr/bin/env bash
# Starts a fresh web server on a free loopback port, runs tirn_load against it and stops the
# server by its process id. Usage: smoke.sh TIRN TIRN_LOAD [tirn_load arguments...]
set -euo pipefail
tirn=$1
load=$2
shift 2
dir=$(mktemp -d)
"$tirn" -webserve 127.0.0.1:0 -savedir "$dir/saves" >"$dir/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
port=""
for _ in $(seq 1 200); do
  port=$(grep -o 'listening on [^ ]*' "$dir/server.log" | grep -o '[0-9]*$' | head -1 || true)
  [ -n "$port" ] && break
  sleep 0.05
done
if [ -z "$port" ]; then
  echo "server did not start:"; cat "$dir/server.log"; exit 1
fi
echo "server RSS with no game: $(awk '/VmRSS/ {print $2}' "/proc/$server/status") KB"
"$load" -port "$port" -pid "$server" "$@"
