#!/usr/bin/env bash
# One-step set-up on a fresh Debian machine: build tools, npm dev dependencies,
# the pinned SQLite source, then an incremental build. Quick when all is there.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/node/node_api.h ] || need+=(nodejs)
# PCRE2's 16-bit library, linked statically into the addon.
[ -f /usr/include/pcre2.h ] || need+=(libpcre2-dev)
# Independent references the tests compare against.
command -v cct >/dev/null || need+=(proj-bin)
command -v ogr2ogr >/dev/null || need+=(gdal-bin)
command -v xmllint >/dev/null || need+=(libxml2-utils)
command -v sqlite3 >/dev/null || need+=(sqlite3)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${need[@]}"
fi

# Dev dependencies (test peers) come from the lock file; a stamp of the lock
# file's digest tells whether node_modules still matches it.
lock_digest=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.kiv-lock-digest 2>/dev/null)" != "$lock_digest" ]; then
  npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_digest" > node_modules/.kiv-lock-digest
fi

bash scripts/fetch-sqlite.sh

build=${KIV_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${KIV_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$(nproc)"
