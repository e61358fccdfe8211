#!/usr/bin/env bash
# Installs what building and testing tirn needs on Debian 12. Quick when all is present:
# it asks dpkg first and runs apt-get only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost1.81-dev nlohmann-json3-dev zlib1g-dev libssl-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libsimdjson-dev
  libsodium-dev libisal-dev
  tmux clang ccache python3
  nginx haproxy  # the proxy tests run their own copies; the system services are never used
  libhiredis-dev redis-server  # a realm of several processes; tests run their own redis-server
)
# `install-deps.sh bench` adds the peers the benchmarks measure against (never linked by tirn).
if [ "${1:-}" = bench ]; then packages+=(libtcod-dev); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The browser side: node and npm for three.js and the browser tests, Debian's chromium for
# those tests (never a browser downloaded by a package). A node from another source that
# brings its own npm is used as it is.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
[ -x /usr/bin/chromium ] || missing+=(chromium)

if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages as pinned by the lock file; reinstalled when the lock is newer than the tree.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ ! -f "$root/node_modules/.package-lock.json" ] || [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
  echo "installing npm packages"
  (cd "$root" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
