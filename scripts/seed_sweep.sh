#!/usr/bin/env bash
# Runs one test command once per seed, with KIV_ORACLE_SEED set, and names
# the seeds it fails for: the check that a randomised test passes for every
# seed, not only for the ones CI happened to draw. Run by hand, e.g.
#   scripts/seed_sweep.sh node --test tests/js/json-oracle.test.mjs
#   scripts/seed_sweep.sh build/tests/kiv_tests --gtest_filter='Geometry.*'
# SEED_SWEEP_SEEDS lists the seeds (default 0..199 and three large ones),
# SEED_SWEEP_JOBS how many runs go at once (default 2), and
# SEED_SWEEP_LOGS the folder that keeps the output of every failed run.
# Only this sweep's failures are counted, however many logs of earlier
# sweeps a reused SEED_SWEEP_LOGS holds.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [argument...]" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
build=${KIV_BUILD_DIR:-build}
export KIV_ADDON=${KIV_ADDON:-$PWD/$build/kiv_napi.node}
export KIV_FOREIGN_ADDON=${KIV_FOREIGN_ADDON:-$PWD/$build/foreign_external.node}
export KIV_TOOL=${KIV_TOOL:-$PWD/$build/kivtool}

seeds=${SEED_SWEEP_SEEDS:-"$(seq -s ' ' 0 199) 123456789 2147483648 4294967295"}
jobs=${SEED_SWEEP_JOBS:-2}
logs=${SEED_SWEEP_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/seed-sweep-XXXXXX")}
mkdir -p "$logs"
# The seeds this sweep failed for, one a line (appended by parallel runs:
# each line is one short write to a file opened for appending).
failures=$(mktemp "${TMPDIR:-/tmp}/seed-sweep-failures-XXXXXX")
trap 'rm -f "$failures"' EXIT

# One run: its output is kept only when it fails.
run_one() {
  local seed=$1 log
  shift
  log="$SEED_SWEEP_LOG_DIR/seed-$seed.log"
  if KIV_ORACLE_SEED=$seed "$@" > "$log" 2>&1 < /dev/null; then
    rm -f "$log"
  else
    echo "$seed" >> "$SEED_SWEEP_FAILURES"
    echo "FAIL seed $seed (output: $log)"
  fi
}
export -f run_one
export SEED_SWEEP_LOG_DIR=$logs SEED_SWEEP_FAILURES=$failures

start=$(date +%s)
printf '%s\n' $seeds | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$@"
count=$(printf '%s\n' $seeds | wc -l)
failed=$(wc -l < "$failures")
echo "$* : $((count - failed)) of $count seeds passed in $(($(date +%s) - start)) s"
[ "$failed" -eq 0 ]
