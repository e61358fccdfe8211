#!/usr/bin/env bash
# Starts a fresh server (web and telnet) on free loopback ports, runs tirn_load against it
# and stops the server by its process id. Usage: smoke.sh TIRN TIRN_LOAD [tirn_load arguments...]
# Extra server options may come in TIRN_SERVER_ARGS (e.g. "-savedelay 0").
set -euo pipefail
tirn=$1
load=$2
shift 2
dir=$(mktemp -d)
# shellcheck disable=SC2086
"$tirn" -webserve 127.0.0.1:0 -serve 127.0.0.1:0 -savedir "$dir/saves" ${TIRN_SERVER_ARGS:-} >"$dir/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -rf "$dir"' EXIT
port=""
telnet=""
for _ in $(seq 1 200); do
  port=$(grep -o 'web server listening on [^ ]*' "$dir/server.log" | grep -o '[0-9]*$' | head -1 || true)
  telnet=$(grep -o 'telnet server listening on .* (port [0-9]*)' "$dir/server.log" | grep -o '[0-9]*)$' | tr -d ')' | head -1 || true)
  [ -n "$port" ] && [ -n "$telnet" ] && break
  sleep 0.05
done
if [ -z "$port" ] || [ -z "$telnet" ]; then
  echo "server did not start:"; cat "$dir/server.log"; exit 1
fi
echo "server RSS with no game: $(awk '/VmRSS/ {print $2}' "/proc/$server/status") KB"
"$load" -port "$port" -telnetport "$telnet" -pid "$server" "$@"
