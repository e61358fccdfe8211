#!/usr/bin/env bash
# Measures `tirn -sock S -key .` against a live game daemon: the whole round trip of a script
# that calls the client once per key (process start, connect, one key, the frame, exit).
# Usage: bench/key_roundtrip.sh [TIRN] [RUNS]. Prints the median and mean wall time, the same
# for starting and ending /bin/true (the machine's floor for any program), the client's own
# CPU time per run (which a busy machine disturbs far less than the wall time), and the
# dynamic loader's work as LD_DEBUG=statistics reports it.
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

# Median and mean wall time of RUNS runs of a command, in the same loop for every command.
# The clock is the shell's own: reading it through `date` would start a process on each side
# of the run and count most of one more start in every figure.
timed_runs() {
  local label=$1; shift
  local s e
  for _ in $(seq 1 "$runs"); do
    s=${EPOCHREALTIME//[!0-9]/}
    "$@" >/dev/null
    e=${EPOCHREALTIME//[!0-9]/}
    echo $(( e - s ))
  done | sort -n | awk -v label="$label" '{ v[NR] = $1; sum += $1 }
    END { printf "%s over %d runs: median %.2f ms, mean %.2f ms (wall)\n", label, NR, v[int((NR + 1) / 2)] / 1000, sum / NR / 1000 }'
}

timed_runs "key round trip" "$tirn" -sock "$sock" -key .
# What this machine takes to start and end the smallest program it has, measured the same
# way: no client can come in under it here.
timed_runs "start and exit of /bin/true" /bin/true

# The children's user and system time, as the shell counts it, over a second set of runs.
(
  for _ in $(seq 1 "$runs"); do "$tirn" -sock "$sock" -key . >/dev/null; done
  times
) | tail -1 | awk -v n="$runs" '
  function secs(t,   p) { split(t, p, /[ms]/); return p[1] * 60 + p[2] }
  { printf "client CPU per run: %.2f ms (user + system)\n", (secs($1) + secs($2)) * 1000 / n }'

LD_DEBUG=statistics "$tirn" -sock "$sock" -key . 2>&1 >/dev/null \
  | grep -E 'total startup time|number of relocations:|relative relocations' | head -3 | sed 's/^ *[0-9]*: *//'
