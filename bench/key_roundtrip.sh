#!/usr/bin/env bash
# Measures `tirn -sock S -key .` against a live game daemon: the whole round trip of a script
# that calls the client once per key (process start, connect, one key, the frame, exit).
# Usage: bench/key_roundtrip.sh [TIRN] [RUNS]. Prints the median and mean wall time, the
# client's own CPU time per run (which a busy machine disturbs far less than the wall time),
# and the dynamic loader's work as LD_DEBUG=statistics reports it.
set -euo pipefail
tirn=${1:-build/tirn}
runs=${2:-200}
dir=$(mktemp -d)
sock="$dir/daemon.sock"
"$tirn" -botserve "$sock" -botsave "$dir/bot.json" >"$dir/daemon.log" 2>&1 &
daemon=$!
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true; rm -rf "$dir"' EXIT
for _ in $(seq 1 200); do
  [ -S "$sock" ] && break
  sleep 0.05
done
if [ ! -S "$sock" ]; then
  echo "daemon did not start:"; cat "$dir/daemon.log"; exit 1
fi
"$tirn" -sock "$sock" -key . >/dev/null  # warms the page cache

for _ in $(seq 1 "$runs"); do
  s=$(date +%s%N)
  "$tirn" -sock "$sock" -key . >/dev/null
  e=$(date +%s%N)
  echo $(( (e - s) / 1000 ))
done | sort -n | awk '{ v[NR] = $1; sum += $1 }
  END { printf "key round trip over %d runs: median %.2f ms, mean %.2f ms (wall)\n", NR, v[int((NR + 1) / 2)] / 1000, sum / NR / 1000 }'

# The children's user and system time, as the shell counts it, over a second set of runs.
(
  for _ in $(seq 1 "$runs"); do "$tirn" -sock "$sock" -key . >/dev/null; done
  times
) | tail -1 | awk -v n="$runs" '
  function secs(t,   p) { split(t, p, /[ms]/); return p[1] * 60 + p[2] }
  { printf "client CPU per run: %.2f ms (user + system)\n", (secs($1) + secs($2)) * 1000 / n }'

LD_DEBUG=statistics "$tirn" -sock "$sock" -key . 2>&1 >/dev/null \
  | grep -E 'total startup time|number of relocations:|relative relocations' | head -3 | sed 's/^ *[0-9]*: *//'
