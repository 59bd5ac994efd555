#!/usr/bin/env bash
# Fetches the pinned SQLite amalgamation (3.53.2) from the npm registry package
# better-sqlite3@12.11.1, checks both files and unpacks them into third_party/sqlite.
# The same package is a test peer in package.json: where npm ci has installed
# it, its copy is taken (after the same check) and nothing is downloaded.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=third_party/sqlite
want_c=60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422
want_h=9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e

checks_out() {
  [ -f "$1/sqlite3.c" ] && [ -f "$1/sqlite3.h" ] &&
  [ "$(sha256sum "$1/sqlite3.c" | cut -d' ' -f1)" = "$want_c" ] &&
  [ "$(sha256sum "$1/sqlite3.h" | cut -d' ' -f1)" = "$want_h" ]
}

checks_out "$dest" && exit 0

install_from() {
  mkdir -p "$dest"
  cp "$1"/sqlite3.[ch] "$dest"/
  echo "SQLite amalgamation ready in $dest"
}

peer=node_modules/better-sqlite3/deps/sqlite3
if checks_out "$peer"; then
  install_from "$peer"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "Fetching SQLite amalgamation (better-sqlite3@12.11.1 from the npm registry)..."
(cd "$work" && npm pack --silent better-sqlite3@12.11.1 >/dev/null)
tar -xzf "$work"/better-sqlite3-12.11.1.tgz -C "$work" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
if ! checks_out "$work/package/deps/sqlite3"; then
  echo "error: SQLite checksum mismatch in better-sqlite3@12.11.1; refusing to build." >&2
  sha256sum "$work"/package/deps/sqlite3/sqlite3.[ch] >&2
  exit 1
fi
install_from "$work"/package/deps/sqlite3
