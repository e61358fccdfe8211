#!/usr/bin/env bash
# Regenerates docs/performance.md with this machine's figures: the micro-benchmarks, the
# field of view beside libtcod as instruction counts (callgrind), the `-key` client's round
# trip, load scenarios of web players and spectators and of telnet players, and static files
# against nginx.
# Runs unattended; a step that fails is noted in the page and the others still run.
# Run from the repository root: scripts/performance.sh
# LOAD_SECONDS (default 20) sets the length of each load scenario, STATIC_SECONDS (default 5)
# that of each static-file run.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
LOAD_SECONDS=${LOAD_SECONDS:-20}
STATIC_SECONDS=${STATIC_SECONDS:-5}
scripts/install-deps.sh bench
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target tirn tirn_bench tirn_load -j "${JOBS:-2}" >/dev/null
out=docs/performance.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
loadavg() { cut -d' ' -f1-3 /proc/loadavg; }

# One load scenario against a fresh web server: N players (one key per 500 ms each) and N
# spectators, with the load average before the run. Ramp-up grows with the crowd so that
# joining does not swamp the first seconds.
scenario() {
  local n=$1
  echo "load average before: $(loadavg)"
  bench/load/smoke.sh "$BUILD"/tirn "$BUILD"/tirn_load -players "$n" -spectators "$n" -interval 500 \
    -duration "$LOAD_SECONDS" -ramp $((n / 100 + 2)) || echo "(the scenario exited with status $?)"
}

"$BUILD"/tirn_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null \
  | grep -E '^Benchmark|_median' >"$tmp/bench.txt" || echo "(the micro-benchmarks failed)" >>"$tmp/bench.txt"

fov_ir="(valgrind not installed)"
if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" \
    --toggle-collect='tirn::GameState::updateFOV()' --toggle-collect='*computeFOVAt*' \
    --toggle-collect=TCOD_map_compute_fov \
    "$BUILD"/tirn_bench --benchmark_filter=Peer --benchmark_min_time=0.01 >/dev/null 2>&1 || true
  fov_ir=$(callgrind_annotate --inclusive=yes "$tmp/cg" 2>/dev/null \
    | grep -E 'updateFOV\(\) \[|computeFOVAt|TCOD_map_compute_fov ' | sed -E 's/ \[.*//; s/\?\?\?://' || true)
fi

roundtrip="load average before: $(loadavg)
$(bench/key_roundtrip.sh "$BUILD"/tirn 200 2>&1 || echo "(the round trip could not be measured)")"
for n in 100 500 1000 2000; do
  scenario "$n" >"$tmp/load-$n.txt" 2>&1 || true
done
# Telnet players alone: each is a thread of its own on the server.
{
  echo "load average before: $(loadavg)"
  bench/load/smoke.sh "$BUILD"/tirn "$BUILD"/tirn_load -players 0 -spectators 0 -telnetplayers 500 -interval 500 \
    -duration "$LOAD_SECONDS" -ramp 7 || echo "(the scenario exited with status $?)"
} >"$tmp/load-telnet.txt" 2>&1 || true
# Watching: text against compressed frames, and crowds on one game.
bench/load/watch_scenarios.sh "$BUILD" "$LOAD_SECONDS" >"$tmp/watch.txt" 2>&1 || true
static=$(bench/web_static.sh "$BUILD" "$STATIC_SECONDS" 3 2>&1 || echo "(static-file comparison failed)")

{
  echo "# Performance figures"
  echo
  echo "Regenerate with \`scripts/performance.sh\` (from the repository root)."
  echo
  echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')),"
  echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg). The machine is shared with other"
  echo "builds, so wall times are noisy; CPU time and instruction counts are the figures to compare."
  echo
  echo "## Micro-benchmarks (median of 3)"
  echo
  echo '```'
  cat "$tmp/bench.txt"
  echo '```'
  echo
  echo "## Field of view beside libtcod FOV_SHADOW (instructions, same views each)"
  echo
  echo "60 generated levels, every floor cell as the viewpoint, radius 8, walls lit."
  echo
  echo '```'
  echo "$fov_ir"
  echo '```'
  echo
  echo "## \`tirn -sock … -key .\` against a live daemon"
  echo
  echo '```'
  echo "$roundtrip"
  echo '```'
  echo
  echo "## Load scenarios (web players, one key per 500 ms each, as many spectators)"
  echo
  echo "Each scenario runs ${LOAD_SECONDS} s against a fresh \`tirn -webserve\`, after a ramp-up in which"
  echo "the players and spectators join; latencies, traffic and the server's CPU per key are those of"
  echo "the ${LOAD_SECONDS} s after the ramp. Memory per game is the server's RSS at the end less its"
  echo "RSS with no game, divided by the games."
  for n in 100 500 1000 2000; do
    echo
    echo "### $n players, $n spectators"
    echo
    echo '```'
    cat "$tmp/load-$n.txt"
    echo '```'
  done
  echo
  echo "### 500 telnet players"
  echo
  echo "The same keys over telnet, against the same server's telnet port; no spectators."
  echo
  echo '```'
  cat "$tmp/load-telnet.txt"
  echo '```'
  echo
  echo "## Watching: compressed frames and crowds"
  echo
  echo "Spectators on text frames against spectators that ask for compressed ones, and one game"
  echo "watched by a crowd. \"after the player's copy\" is how long after the player a spectator got"
  echo "the same frame (prompt readers only); the slow readers read one message a second through"
  echo "a 4 KB receive window."
  cat "$tmp/watch.txt"
  echo
  echo "## Static files against nginx"
  echo
  echo "Load average after: $(loadavg)."
  echo
  echo '```'
  echo "$static"
  echo '```'
} >"$out"
echo "wrote $out"
