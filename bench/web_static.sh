#!/usr/bin/env bash
# Static files: requests per second of tirn's web server against nginx serving the same
# files from disk, on this machine, in the same run, with wrk on loopback. Two files: the
# landing page "/" and a sound clip of about 90 KB. The two servers take turns, `rounds`
# runs each, and the best run of each counts, so that load from other work on the machine
# weighs on both alike. Prints requests per second, their ratio, and each server's own CPU
# time per request (a figure that other load on the machine disturbs much less).
#
#   bench/web_static.sh [build-folder] [seconds-per-run] [rounds]
#
# Installs wrk and nginx (Debian packages) when they are missing; only this benchmark
# needs them.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-10}
rounds=${3:-3}
tirn=$build/tirn
clip=sounds/combat/death__fall_1.wav

[ -x "$tirn" ] || { echo "no $tirn: run make build first" >&2; exit 1; }

missing=()
command -v wrk >/dev/null || missing+=(wrk)
[ -x /usr/sbin/nginx ] || missing+=(nginx-light)
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing for this benchmark: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

work=$(mktemp -d /tmp/tirn-web-static-XXXXXX)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A loopback port nobody answers on.
free_port() {
  local p
  while :; do
    p=$(shuf -i 20000-60000 -n 1)
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}
answers() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# nginx: the same two files from disk, as many workers as tirn has I/O threads (one per core).
mkdir -p "$work/www/sounds/combat" "$work/nginx"
cp "$root/assets/web/index.html" "$work/www/index.html"
cp "$root/assets/$clip" "$work/www/$clip"
nginx_port=$(free_port)
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes $(nproc);
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
daemon off;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  types { text/html html; audio/wav wav; }
  server { listen 127.0.0.1:$nginx_port; root $work/www; index index.html; }
}
CONF
/usr/sbin/nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
pids+=($nginx_pid)

tirn_port=$(free_port)
"$tirn" -webserve "127.0.0.1:$tirn_port" -savedir "$work/saves" 2>"$work/tirn.log" &
tirn_pid=$!
pids+=($tirn_pid)

for _ in $(seq 100); do
  if answers "$nginx_port" && answers "$tirn_port"; then break; fi
  sleep 0.1
done

# CPU ticks (user + system) used so far by a process and its children (nginx's workers).
ticks() {
  local t=0 p
  for p in "$1" $(pgrep -P "$1" || true); do
    t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0)))
  done
  echo "$t"
}

# One wrk run against a server: "<requests per second> <CPU microseconds per request>".
run() {  # url pid
  local before after out
  before=$(ticks "$2")
  out=$(wrk -t2 -c32 -d"${seconds}s" "$1")
  after=$(ticks "$2")
  awk -v d=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    /requests in/ { n = $1 }
    /Requests\/sec/ { rps = $2 }
    END { printf "%.0f %.1f\n", rps, (n > 0 ? d / hz * 1e6 / n : 0) }' <<<"$out"
}

best() {  # keeps the run with more requests per second: "<rps> <us>" "<rps> <us>"
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, " "); split(b, y, " "); print (x[1] >= y[1] ? a : b) }'
}

printf '%-22s %11s %11s %6s %12s %12s\n' "file" "tirn req/s" "nginx req/s" "ratio" "tirn us/req" "nginx us/req"
for path in / "/$clip"; do
  t="0 0"
  n="0 0"
  for _ in $(seq "$rounds"); do
    t=$(best "$t" "$(run "http://127.0.0.1:$tirn_port$path" "$tirn_pid")")
    n=$(best "$n" "$(run "http://127.0.0.1:$nginx_port$path" "$nginx_pid")")
  done
  read -r trps tus <<<"$t"
  read -r nrps nus <<<"$n"
  printf '%-22s %11s %11s %6.2f %12s %12s\n' "$(basename "$path")" "$trps" "$nrps" \
    "$(awk -v t="$trps" -v n="$nrps" 'BEGIN { print (n > 0 ? t / n : 0) }')" "$tus" "$nus"
done
