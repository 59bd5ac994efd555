#!/usr/bin/env bash
# One-step set-up on a fresh Debian machine: build tools and the programs and
# data the tests use, npm dev dependencies, the pinned SQLite source, then an
# incremental build. Quick when all is there.
#
# Each need is checked by the file or command that the build or a test uses,
# not by asking dpkg for a package name, so that a package that is installed
# but trimmed (as minimal images trim time zones or charset converters) counts
# as missing too. What is missing is installed with --reinstall, which puts
# back the files of an installed package and installs the others as usual;
# afterwards every check runs again and set-up stops naming what still fails.
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's charset converters for GB18030 and GBK (glibc's gconv modules)
# ship in libc6, or in libc-gconv-modules-extra where the release splits
# them out of it.
gconv_package() {
  if apt-cache show libc-gconv-modules-extra >/dev/null 2>&1; then
    echo libc-gconv-modules-extra
  else
    echo libc6
  fi
}

# GBK and GB18030 both ways through the C library (the importer's decoder
# and the iconv command the encoding tests make their fixtures with).
gb18030_converts() {
  [ "$(printf '\xe9\x92\xbb\xe5\xad\x94' | iconv -f UTF-8 -t GB18030 | iconv -f GBK -t UTF-8)" = "钻孔" ]
}

has() {
  local program
  for program; do command -v "$program" >/dev/null || return 1; done
}

# want PACKAGE CHECK...: PACKAGE goes into `need` unless CHECK succeeds.
want() {
  local package=$1
  shift
  "$@" >/dev/null 2>&1 || need+=("$package")
}

collect_needs() {
  need=()
  want cmake has cmake
  want ninja-build has ninja
  want g++ has g++
  # node-gyp builds the test peer better-sqlite3 with these two.
  want make has make
  want python3 has python3
  want libgtest-dev test -f /usr/include/gtest/gtest.h
  want nodejs test -f /usr/include/node/node_api.h
  # PCRE2's 16-bit library, linked statically into the addon.
  want libpcre2-dev test -f /usr/include/pcre2.h
  # Independent references the tests compare against.
  want proj-bin has cct geod projinfo
  want gdal-bin has ogr2ogr ogrinfo
  want libxml2-utils has xmllint
  want sqlite3 has sqlite3
  want coreutils has sha256sum mkfifo
  want libc-bin has iconv
  gb18030_converts 2>/dev/null || need+=("$(gconv_package)")
  # The report's local time is checked in Asia/Shanghai.
  want tzdata test -f /usr/share/zoneinfo/Asia/Shanghai
}

collect_needs
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  # After the update the converters' package is known for this release.
  collect_needs
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --reinstall "${need[@]}"
  collect_needs
  if [ ${#need[@]} -gt 0 ]; then
    echo "error: still missing after installing: ${need[*]}" >&2
    exit 1
  fi
fi

# node-gyp builds better-sqlite3 (below) against the headers of the Node
# that runs it and, unless told where they are, downloads them from Node's
# own site, which a machine that reaches only the package registries cannot:
# npm ci would fail for every user whose npm configuration names no nodedir.
# The system's headers (package nodejs, checked above) serve when they are
# of the running Node's version, as the downloaded ones would be: the
# binding compiles against V8's interface, which changes between versions.
system_node_headers_match() {
  local header=/usr/include/node/node_version.h version
  [ -f "$header" ] || return 1
  version=$(awk '$1 == "#define" && $2 ~ /^NODE_(MAJOR|MINOR|PATCH)_VERSION$/ { print $3 }' "$header" | paste -sd.)
  [ "v$version" = "$(node -p process.version)" ]
}

# Dev dependencies (test peers) come from the lock file; a stamp of the lock
# file's digest tells whether node_modules still matches it. better-sqlite3
# compiles from source here (no prebuilt binary can be fetched); JOBS lets
# node-gyp compile its SQLite and its binding side by side.
lock_digest=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.kiv-lock-digest 2>/dev/null)" != "$lock_digest" ]; then
  # node-gyp takes the prefix whose include/node holds the headers. A
  # nodedir in the caller's environment is left as it is.
  if [ -z "${npm_config_nodedir:-}" ] && system_node_headers_match; then
    export npm_config_nodedir=/usr
  fi
  JOBS=max npm ci --no-audit --no-fund --loglevel=error
  echo "$lock_digest" > node_modules/.kiv-lock-digest
fi

bash scripts/fetch-sqlite.sh

build=${KIV_BUILD_DIR:-build}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${KIV_CMAKE_ARGS:-}
fi
cmake --build "$build" -j "$(nproc)"
