#!/usr/bin/env bash
# A realm on one machine: a private redis-server, two tirn nodes sharing one save folder, and
# HAProxy in front of them for telnet and HTTP/WebSocket. Prints the addresses; Ctrl-C stops
# everything it started, each by its process id.
#
#   scripts/realm.sh [path/to/tirn]     (default build/tirn)
#
# Ports: TIRN_REALM_PORT (default 7000) is HAProxy's telnet port, +1 its web port, +2 Redis,
# +10/+11 node a's telnet and web, +20/+21 node b's.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
tirn="${1:-$root/build/tirn}"
base="${TIRN_REALM_PORT:-7000}"
front_telnet=$base front_web=$((base + 1)) redis_port=$((base + 2))
a_telnet=$((base + 10)) a_web=$((base + 11)) b_telnet=$((base + 20)) b_web=$((base + 21))

for tool in redis-server redis-cli haproxy "$tirn"; do
  command -v "$tool" >/dev/null 2>&1 || { echo "realm.sh: $tool not found (make deps; make build)" >&2; exit 1; }
done

dir="$(mktemp -d /tmp/tirn-realm-XXXXXX)"
pids=()
stop() {
  trap - INT TERM EXIT
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  echo "realm stopped; logs and saves kept in $dir"
}
trap stop INT TERM EXIT

redis-server --port "$redis_port" --bind 127.0.0.1 --save '' --appendonly no --dir "$dir" >"$dir/redis.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ "$(redis-cli -p "$redis_port" ping 2>/dev/null)" = PONG ] && break
  sleep 0.1
done

node() {  # name telnet-port web-port
  "$tirn" -serve "127.0.0.1:$2" -webserve "127.0.0.1:$3" -savedir "$dir/saves" \
    -realm "redis://127.0.0.1:$redis_port" -node "$1" -trustproxy 127.0.0.1/32 >"$dir/$1.log" 2>&1 &
  pids+=($!)
}
node a "$a_telnet" "$a_web"
node b "$b_telnet" "$b_web"

# The balancer needs no stickiness: any node takes any player (the realm keeps one owner per
# name) and any spectator (frames of other nodes' games come through Redis).
cat >"$dir/haproxy.cfg" <<EOF
global
    maxconn 8000
defaults
    timeout connect 5s
    timeout client  1h
    timeout server  1h
frontend telnet
    mode tcp
    bind 127.0.0.1:$front_telnet
    default_backend tirn_telnet
backend tirn_telnet
    mode tcp
    balance leastconn
    server a 127.0.0.1:$a_telnet send-proxy-v2 check
    server b 127.0.0.1:$b_telnet send-proxy-v2 check
frontend web
    mode http
    bind 127.0.0.1:$front_web
    option forwardfor
    http-request del-header Forwarded
    default_backend tirn_web
backend tirn_web
    mode http
    balance leastconn
    timeout tunnel 1h
    option httpchk GET /healthz
    http-check send hdr Host localhost
    server a 127.0.0.1:$a_web check
    server b 127.0.0.1:$b_web check
EOF
haproxy -f "$dir/haproxy.cfg" -db >"$dir/haproxy.log" 2>&1 &
pids+=($!)

cat <<EOF
realm up (folder $dir):
  players and spectators:  telnet 127.0.0.1 $front_telnet   http://localhost:$front_web/
  node a: telnet $a_telnet, web http://localhost:$a_web/    node b: telnet $b_telnet, web http://localhost:$b_web/
  redis:  redis-cli -p $redis_port
Ctrl-C stops everything.
EOF
wait
