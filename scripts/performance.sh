#!/usr/bin/env bash
# Regenerates docs/performance.md with this machine's figures: the micro-benchmarks, and the
# field of view beside libtcod as instruction counts (callgrind), which the machine's load
# does not disturb. Run from the repository root: scripts/performance.sh
set -euo pipefail
BUILD=${BUILD:-build}
scripts/install-deps.sh bench
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" --target tirn_bench -j "${JOBS:-2}" >/dev/null
out=docs/performance.md
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

"$BUILD"/tirn_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null \
  | grep -E '^Benchmark|_median' >"$tmp/bench.txt"

fov_ir="(valgrind not installed)"
if command -v valgrind >/dev/null; then
  valgrind --tool=callgrind --callgrind-out-file="$tmp/cg" \
    --toggle-collect='tirn::GameState::updateFOV()' --toggle-collect='*computeFOVAt*' \
    --toggle-collect=TCOD_map_compute_fov \
    "$BUILD"/tirn_bench --benchmark_filter=Peer --benchmark_min_time=0.01 >/dev/null 2>&1
  fov_ir=$(callgrind_annotate --inclusive=yes "$tmp/cg" 2>/dev/null \
    | grep -E 'updateFOV\(\) \[|computeFOVAt|TCOD_map_compute_fov ' | sed -E 's/ \[.*//; s/\?\?\?://')
fi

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
  echo "## Load scenarios"
  echo
  echo "Not measured yet: the load tool that drives players and spectators over WebSocket and telnet"
  echo "is not built yet."
} >"$out"
echo "wrote $out"
