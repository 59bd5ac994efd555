#!/usr/bin/env bash
# Runs the whole suite (scripts/test.sh, against the build as it stands) under
# each condition that a fresh machine, a container or a busy CI runner can
# put it in, and prints one line per run: the check that no test leans on
# what this machine happens to offer. Run by hand, as root, in a spare clone
# whose files all belong to one user, e.g.
#   scripts/condition_runs.sh                   # every condition
#   scripts/condition_runs.sh nobody loaded     # only these
#
# The conditions:
#   stdin-closed    standard input closed. ctest hands each test /dev/null
#                   and node reopens descriptors 0-2, so the GoogleTest
#                   programs also run directly, with descriptor 0 closed and
#                   an empty folder as their current folder
#   umask-077       files made private to their owner by default
#   c-locale        LC_ALL=C
#   odd-tmpdir      TMPDIR a folder whose path holds a blank and a Chinese character
#   odd-clone       npm test, set-up and build included, in a git clone of the
#                   tree's last commit under a folder whose path holds a blank
#                   and a Chinese character; the clone is given a copy of the
#                   tree's node_modules, so that set-up downloads nothing
#   root-tmpdir     TMPDIR under /root, which user nobody cannot enter
#   unshare         a user namespace that maps root alone (unshare -U -r): root
#                   cannot be given up there, so the tests that give it up
#                   skip, each with its reason
#   nobody          as user nobody (65534); the tree is handed to nobody for
#                   the run and back to its owner after
#   loaded          CONDITION_RUNS_LOADED runs in a row (default 5), all on the
#                   cores CONDITION_RUNS_CORES (default 0,1) while a busy loop
#                   per core shares them
# Every run's output is kept in CONDITION_RUNS_LOGS (default a new folder
# under TMPDIR). A condition this machine cannot set up as described (e.g.
# not root, /root open to nobody, fewer than two of the cores) is reported as
# skipped with its reason (so is odd-clone without git or node_modules to
# copy); the exit status is 1 when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=$PWD
build=${KIV_BUILD_DIR:-build}

all_conditions=(stdin-closed umask-077 c-locale odd-tmpdir odd-clone root-tmpdir unshare nobody loaded)
conditions=("$@")
[ ${#conditions[@]} -gt 0 ] || conditions=("${all_conditions[@]}")
for condition in "${conditions[@]}"; do
  case " ${all_conditions[*]} " in
    *" $condition "*) ;;
    *) echo "unknown condition \"$condition\"; known: ${all_conditions[*]}" >&2; exit 2 ;;
  esac
done

loaded_runs=${CONDITION_RUNS_LOADED:-5}
loaded_cores=${CONDITION_RUNS_CORES:-0,1}
if ! [[ $loaded_runs =~ ^[1-9][0-9]*$ ]]; then
  echo "CONDITION_RUNS_LOADED must be a whole number from 1, not \"$loaded_runs\"" >&2
  exit 2
fi
if ! [[ $loaded_cores =~ ^[0-9][0-9,-]*$ ]]; then
  echo "CONDITION_RUNS_CORES must be a list of cores such as 0,1 or 2-3, not \"$loaded_cores\"" >&2
  exit 2
fi
logs=${CONDITION_RUNS_LOGS:-$(mktemp -d "${TMPDIR:-/tmp}/condition-runs-XXXXXX")}
mkdir -p "$logs"
failures=0

# What a run leaves behind until it has ended: the process group of the run
# going on, busy loops, the owner to give the tree back to, scratch folders.
# All of it is undone however the script ends; a run is stopped first, so
# that nothing it still does races the tree's handing back.
running=""
busy=()
owner=""
scratch=()
stop_busy_loops() {
  [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2> /dev/null || true
  busy=()
}
# Stops the run's whole process group: asked first, then, after about ten
# seconds, killed.
stop_run() {
  kill -TERM -- "-$running" 2> /dev/null
  for _ in $(seq 100); do
    kill -0 -- "-$running" 2> /dev/null || break
    sleep 0.1
  done
  kill -KILL -- "-$running" 2> /dev/null
  wait "$running" 2> /dev/null
}
clean_up() {
  # A second signal must not cut the clean-up short and leave the tree
  # nobody's; what it starts (chown) ignores them too.
  trap '' INT TERM HUP
  set +e
  [ -z "$running" ] || stop_run
  stop_busy_loops
  [ -z "$owner" ] || chown -R "$owner" "$tree"
  [ ${#scratch[@]} -eq 0 ] || rm -rf "${scratch[@]}"
}
trap clean_up EXIT
trap 'exit 130' INT TERM HUP

# Makes a folder NAME below PARENT, open to every user as /tmp is (as far as
# PARENT lets them in), and leaves its path in made_folder. (Not a command
# substitution: the folder must be listed for removal by this shell.)
make_scratch_folder() {
  local folder
  folder=$(mktemp -d "$1/condition-runs-XXXXXX")
  scratch+=("$folder")
  chmod 755 "$folder"
  made_folder="$folder/$2"
  mkdir -p "$made_folder"
  chmod 1777 "$made_folder"
}

# Runs COMMAND... in a process group of its own, output to $logs/LABEL.log,
# standard input from /dev/null; leaves the exit status in status and the
# seconds taken in took.
run_logged() {
  local label=$1 start
  shift
  start=$(date +%s)
  status=0
  # A background job of a shell without job control is never a group leader,
  # so setsid makes the new session in the job itself, without a fork: $! is
  # the id of the run's process group. (-w keeps the exit status should it
  # ever fork.)
  setsid -w "$@" > "$logs/$label.log" 2>&1 < /dev/null &
  running=$!
  wait "$running" || status=$?
  running=""
  took=$(($(date +%s) - start))
  [ "$status" -eq 0 ] || failures=$((failures + 1))
}

# The lines of LOG that match PATTERN, on one line, or "no summary".
summary_of() { grep -E "$2" "$1" | tr '\n' ' ' | sed 's/ $//' | grep . || echo 'no summary'; }

# The line of the whole-suite run LABEL just ended: its exit status, the
# time and both suites' counts.
report_suite() {
  local log="$logs/$1.log"
  echo "$1: exit $status in $took s;" \
    "ctest: $(summary_of "$log" 'tests passed'), skipped $(grep -c '(Skipped)' "$log" || true);" \
    "node: $(summary_of "$log" '^# (pass|fail|cancelled|skipped) ') (output: $log)"
}

# One whole-suite run: LABEL, then the commands that wrap scripts/test.sh
# (at least one: env will do).
run_suite() {
  local label=$1
  shift
  run_logged "$label" "$@" bash scripts/test.sh
  report_suite "$label"
}

# Wraps a command to run with standard input closed.
with_stdin_closed=(bash -c 'exec "$@" <&-' _)

# The GoogleTest programs, run directly with standard input closed from an
# empty folder.
run_test_programs_with_stdin_closed() {
  local program
  make_scratch_folder "${TMPDIR:-/tmp}" cwd
  for program in kiv_tests frame_tests; do
    run_logged "$1-$program" "${with_stdin_closed[@]}" env -C "$made_folder" "$tree/$build/tests/$program"
    echo "$1-$program: exit $status in $took s; $(summary_of "$logs/$1-$program.log" '^\[  (PASSED|FAILED|SKIPPED) +\] [0-9]') (output: $logs/$1-$program.log)"
  done
}

skip() { echo "$1: skipped, $2"; }

# Why the tree cannot be cloned and given its npm packages, or nothing.
# (git's own first line says why it will not read the tree: not a work
# tree, or one of another owner.)
cannot_clone_tree() {
  local refusal
  command -v git > /dev/null || { echo "there is no git"; return; }
  refusal=$(git -C "$tree" rev-parse --git-dir 2>&1 > /dev/null) || { echo "git cannot read $tree: ${refusal%%$'\n'*}"; return; }
  [ -d "$tree/node_modules" ] || echo "$tree has no node_modules to copy (npm test there makes it)"
}

# Why no program may run from FOLDER (mounted noexec, say), or nothing: the
# clone's build runs its programs and loads its addon from there.
cannot_run_programs_in() {
  local probe="$1/probe"
  printf '#!/bin/sh\nexit 0\n' > "$probe" && chmod 755 "$probe" && "$probe" 2> /dev/null && rm -f "$probe" && return
  echo "no program may run from $1 (a file system mounted noexec?)"
}

# Clones the tree (first argument) to a new folder (second), copies the
# tree's node_modules in and runs npm test there as a newcomer's runs, into
# the default build folder, whatever KIV_BUILD_DIR the caller has set.
clone_and_test=(bash -c 'git clone -q "$1" "$2" && cp -a "$1/node_modules" "$2/" && cd "$2" && unset KIV_BUILD_DIR && exec npm test' _)


as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# Why this process cannot hand a run to user nobody, or nothing.
cannot_be_nobody() {
  if [ "$(id -u)" -ne 0 ]; then echo "needs root (runs as user $(id -u))"; return; fi
  "${as_nobody[@]}" true 2> /dev/null || echo "root cannot become user nobody here"
}

# Why the tree cannot be handed to nobody and back unchanged, or nothing:
# giving it back to one owner would flatten files of other owners, and a tree
# already nobody's is likely left from a run that was killed outright.
cannot_hand_over_tree() {
  local other
  "${as_nobody[@]}" test -x "$(dirname "$tree")" || { echo "user nobody cannot enter $(dirname "$tree")"; return; }
  [ "$(stat -c %u "$tree")" != 65534 ] || { echo "$tree already belongs to nobody: give it back to its owner first"; return; }
  other=$(find "$tree" \( ! -user "$(stat -c %u "$tree")" -o ! -group "$(stat -c %g "$tree")" \) -print -quit)
  [ -z "$other" ] || echo "$other belongs to another owner than $tree"
}

# The cores the loaded runs are given, or nothing when fewer than two of
# them are there (taskset runs on whichever of the listed cores exist).
granted_cores() {
  local granted
  granted=$(taskset -c "$loaded_cores" grep -E '^Cpus_allowed_list:' /proc/self/status 2> /dev/null | cut -f2) || return 0
  [ "$(taskset -c "$granted" nproc)" -lt 2 ] || echo "$granted"
}

run_condition() {
  local why cores run
  case $1 in
    stdin-closed)
      run_suite "$1" "${with_stdin_closed[@]}"
      run_test_programs_with_stdin_closed "$1" ;;
    umask-077)
      run_suite "$1" bash -c 'umask 077 && exec "$@"' _ ;;
    c-locale)
      run_suite "$1" env LC_ALL=C ;;
    odd-tmpdir)
      make_scratch_folder "${TMPDIR:-/tmp}" 'odd dir 中文'
      run_suite "$1" env TMPDIR="$made_folder" ;;
    odd-clone)
      why=$(cannot_clone_tree)
      if [ -n "$why" ]; then skip "$1" "$why"; return; fi
      make_scratch_folder "${TMPDIR:-/tmp}" 'with space/中文'
      why=$(cannot_run_programs_in "$made_folder")
      if [ -n "$why" ]; then skip "$1" "$why"; return; fi
      run_logged "$1" "${clone_and_test[@]}" "$tree" "$made_folder/kiv"
      report_suite "$1" ;;
    root-tmpdir)
      why=$(cannot_be_nobody)
      [ -n "$why" ] || [ -d /root ] || why="there is no /root"
      if [ -z "$why" ]; then
        make_scratch_folder /root tmp
        ! "${as_nobody[@]}" test -x "$made_folder" || why="user nobody can enter /root here"
      fi
      if [ -n "$why" ]; then skip "$1" "$why"; return; fi
      run_suite "$1" env TMPDIR="$made_folder" ;;
    unshare)
      if ! unshare -U -r true 2> /dev/null; then skip "$1" "this machine refuses a user namespace"; return; fi
      run_suite "$1" unshare -U -r ;;
    nobody)
      why=$(cannot_be_nobody)
      [ -n "$why" ] || why=$(cannot_hand_over_tree)
      if [ -n "$why" ]; then skip "$1" "$why"; return; fi
      owner=$(stat -c %u:%g "$tree")
      chown -R 65534:65534 "$tree"
      # nobody's home folder does not exist, and the caller's TMPDIR may be
      # closed to nobody.
      run_suite "$1" "${as_nobody[@]}" env HOME=/tmp TMPDIR=/tmp
      chown -R "$owner" "$tree"
      owner="" ;;
    loaded)
      cores=$(granted_cores)
      if [ -z "$cores" ]; then skip "$1" "fewer than two of the cores $loaded_cores are there"; return; fi
      for _ in $(seq "$(taskset -c "$cores" nproc)"); do
        taskset -c "$cores" bash -c 'while :; do :; done' &
        busy+=($!)
      done
      for run in $(seq 1 "$loaded_runs"); do
        run_suite "$1-$run-cores-$cores" taskset -c "$cores"
      done
      stop_busy_loops ;;
  esac
}

for condition in "${conditions[@]}"; do
  run_condition "$condition"
done
[ "$failures" -eq 0 ]
