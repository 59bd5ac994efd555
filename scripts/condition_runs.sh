#!/usr/bin/env bash
# Runs the whole suite (scripts/test.sh, against the build as it stands) under
# each condition that a fresh machine, a container or a busy CI runner can
# put it in, and prints one line per run: the check that no test leans on
# what this machine happens to offer. Run by hand, as root, in a clone whose
# files the run may hand to another user, e.g.
#   scripts/condition_runs.sh                   # every condition
#   scripts/condition_runs.sh nobody loaded     # only these
#
# The conditions:
#   stdin-closed    standard input closed
#   odd-tmpdir      TMPDIR a folder whose path holds a blank and a Chinese character
#   root-tmpdir     TMPDIR under /root, which user nobody cannot enter
#   unshare         a user namespace that maps root alone (unshare -U -r): root
#                   cannot be given up there, so the tests that give it up
#                   skip, each with its reason
#   nobody          as user nobody (65534); the tree is handed to nobody for
#                   the run and back to its owner after
#   loaded          CONDITION_RUNS_LOADED runs in a row (default 5), all on the
#                   cores CONDITION_RUNS_CORES (default 0,1) while two busy
#                   loops share them
# Every run's output is kept in CONDITION_RUNS_LOGS (default a new folder
# under TMPDIR). A condition the machine cannot set up (not root, no second
# core) is reported as skipped with its reason; the exit status is 1 when any
# run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD

all_conditions=(stdin-closed odd-tmpdir root-tmpdir unshare nobody loaded)
conditions=("$@")
[ ${#conditions[@]} -gt 0 ] || conditions=("${all_conditions[@]}")
for condition in "${conditions[@]}"; do
  case " ${all_conditions[*]} " in
    *" $condition "*) ;;
    *) echo "unknown condition \"$condition\"; known: ${all_conditions[*]}" >&2; exit 2 ;;
  esac
done

logs=${CONDITION_RUNS_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/condition-runs-XXXXXX")}
mkdir -p "$logs"
loaded_runs=${CONDITION_RUNS_LOADED:-5}
loaded_cores=${CONDITION_RUNS_CORES:-0,1}
failures=0

# Scratch folders made for a condition, and busy loops started for one; both
# are gone when the script ends, however it ends.
scratch=()
busy=()
owner=""
clean_up() {
  [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2> /dev/null || true
  [ -z "$owner" ] || chown -R "$owner" "$tree"
  [ ${#scratch[@]} -eq 0 ] || rm -rf "${scratch[@]}"
}
trap clean_up EXIT

# Makes a folder NAME below PARENT, open to every user as /tmp is (as far as
# PARENT lets them in), and leaves its path in shared_tmpdir. (Not a command
# substitution: the folder must be listed for removal by this shell.)
make_shared_tmpdir() {
  local folder
  folder=$(mktemp -d "$1/condition-runs-XXXXXX")
  scratch+=("$folder")
  chmod 755 "$folder"
  shared_tmpdir="$folder/$2"
  mkdir -p "$shared_tmpdir"
  chmod 1777 "$shared_tmpdir"
}

# One whole-suite run: LABEL, then the command that wraps scripts/test.sh.
# Its line names the exit status, the time and both suites' counts.
run_suite() {
  local label=$1 log="$logs/$1.log" start status
  shift
  start=$(date +%s)
  status=0
  "$@" bash scripts/test.sh > "$log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || failures=$((failures + 1))
  echo "$label: exit $status in $(($(date +%s) - start)) s;" \
    "ctest: $(grep -E 'tests passed' "$log" | tail -1 || echo 'no summary')," \
    "skipped $(grep -c '(Skipped)' "$log" || true);" \
    "node: $(grep -E '^# (pass|fail|skipped) ' "$log" | tr '\n' ' ')(output: $log)"
}

skip() { echo "$1: skipped, $2"; }

not_root_reason() {
  [ "$(id -u)" -eq 0 ] || echo "needs root (runs as user $(id -u))"
}

run_condition() {
  local why
  case $1 in
    stdin-closed)
      run_suite "$1" env <&- ;;
    odd-tmpdir)
      make_shared_tmpdir "${TMPDIR:-/tmp}" 'odd dir 中文'
      run_suite "$1" env TMPDIR="$shared_tmpdir" ;;
    root-tmpdir)
      why=$(not_root_reason)
      if [ -n "$why" ]; then skip "$1" "$why"; return; fi
      make_shared_tmpdir /root tmp
      run_suite "$1" env TMPDIR="$shared_tmpdir" ;;
    unshare)
      if ! unshare -U -r true 2> /dev/null; then skip "$1" "this machine refuses a user namespace"; return; fi
      run_suite "$1" unshare -U -r ;;
    nobody)
      why=$(not_root_reason)
      if [ -n "$why" ]; then skip "$1" "$why"; return; fi
      owner=$(stat -c %u:%g "$tree")
      chown -R 65534:65534 "$tree"
      run_suite "$1" setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp
      chown -R "$owner" "$tree"
      owner="" ;;
    loaded)
      if ! taskset -c "$loaded_cores" true 2> /dev/null; then skip "$1" "cores $loaded_cores are not all there"; return; fi
      taskset -c "$loaded_cores" bash -c 'while :; do :; done' &
      busy+=($!)
      taskset -c "$loaded_cores" bash -c 'while :; do :; done' &
      busy+=($!)
      for run in $(seq 1 "$loaded_runs"); do
        run_suite "$1-$run" taskset -c "$loaded_cores"
      done
      kill "${busy[@]}"
      busy=() ;;
  esac
}

for condition in "${conditions[@]}"; do
  run_condition "$condition"
done
[ "$failures" -eq 0 ]
