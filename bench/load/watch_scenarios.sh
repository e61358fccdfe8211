#!/usr/bin/env bash
# The watching scenarios, printed as markdown subsections for docs/performance.md: 1,000 web
# players with 1,000 spectators on text frames and on compressed frames, then one game with a
# crowd of spectators on compressed frames (one in a hundred a slow reader), and the largest
# crowd on text frames beside it. Each runs against a fresh server (bench/load/smoke.sh).
# Usage, from the repository root: bench/load/watch_scenarios.sh BUILD_DIR [SECONDS]
# CROWDS (default "500 2000") lists the crowd sizes.
set -uo pipefail
build=$1
secs=${2:-20}
crowds=${CROWDS:-500 2000}

run() {
  local title=$1
  shift
  echo
  echo "### $title"
  echo
  echo '```'
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  bench/load/smoke.sh "$build/tirn" "$build/tirn_load" "$@" -duration "$secs" 2>&1 ||
    echo "(the scenario exited with status $?)"
  echo '```'
}

run "1000 players, 1000 spectators on text frames" -players 1000 -spectators 1000 -interval 500 -ramp 12
run "1000 players, 1000 spectators on compressed frames" -players 1000 -spectators 1000 -interval 500 -ramp 12 -gzip 1
largest=0
for n in $crowds; do
  run "One player (a key per 100 ms), $n spectators on compressed frames, $((n / 100)) of them slow readers" \
    -players 1 -spectators "$n" -slowcount $((n / 100)) -interval 100 -ramp $((n / 250 + 3)) -gzip 1
  [ "$n" -gt "$largest" ] && largest=$n
done
run "One player (a key per 100 ms), $largest spectators on text frames, $((largest / 100)) of them slow readers" \
  -players 1 -spectators "$largest" -slowcount $((largest / 100)) -interval 100 -ramp $((largest / 250 + 3))
