#!/usr/bin/env bash
# SHA-256 throughput: kivtool sha256 (SHA-instruction engine and portable
# engine) beside `openssl dgst -sha256` and sha256sum, on the same 256 MiB
# file in the same run. The file is read once first so that every program
# hashes from the page cache; each program runs RUNS times and the best time
# counts. Usage: bench/sha256-vs-openssl.sh [build-dir]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
tool="${1:-build}/kivtool"
runs=${RUNS:-5}
size_mib=256

[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 1; }
command -v openssl >/dev/null || { echo "openssl is not installed" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
file="$dir/data.bin"
head -c $((size_mib << 20)) /dev/urandom >"$file"
cat "$file" >/dev/null

if grep -qw sha_ni /proc/cpuinfo; then sha="yes"; else sha="no"; fi
echo "CPU: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
echo "SHA instructions: $sha"
echo "file: $size_mib MiB, best of $runs runs"

best_seconds() {
  local best=""
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    local t=$((end - start))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  echo "$best"
}

# Every program must agree on the digest before its time counts.
expected=$(openssl dgst -sha256 -r "$file" | cut -d' ' -f1)
for check in "$tool sha256" "$tool sha256 --portable" "sha256sum"; do
  got=$($check "$file" | cut -d' ' -f1)
  [ "$got" = "$expected" ] || { echo "digest mismatch: $check" >&2; exit 1; }
done

declare -A mbps
report() {
  local name=$1
  shift
  local ns
  ns=$(best_seconds "$@")
  mbps[$name]=$(awk -v b=$((size_mib << 20)) -v ns="$ns" 'BEGIN { printf "%.0f", b / (ns / 1e9) / 1e6 }')
  printf "%-28s %8s MB/s  (%.3f s)\n" "$name" "${mbps[$name]}" "$(awk -v ns="$ns" 'BEGIN { print ns / 1e9 }')"
}

report "openssl dgst -sha256" openssl dgst -sha256 "$file"
report "kivtool sha256" "$tool" sha256 "$file"
report "kivtool sha256 --portable" "$tool" sha256 --portable "$file"
report "sha256sum" sha256sum "$file"

awk -v k="${mbps[kivtool sha256]}" -v o="${mbps[openssl dgst -sha256]}" \
  'BEGIN { printf "kivtool / openssl: %.0f%%\n", 100 * k / o }'
