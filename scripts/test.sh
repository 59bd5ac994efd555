#!/usr/bin/env bash
# Runs every C++ test (ctest) and every JavaScript test (node --test) against
# the build in ${KIV_BUILD_DIR:-build}.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KIV_BUILD_DIR:-build}
export KIV_ADDON="$PWD/$build/kiv_napi.node"
export KIV_FOREIGN_ADDON="$PWD/$build/foreign_external.node"
export KIV_TOOL="$PWD/$build/kivtool"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
node --test --test-concurrency="$(nproc)" tests/js/
# The demo of `npm start` must keep running as the kernel grows.
node examples/demo.mjs > /dev/null
echo "demo: ok"
