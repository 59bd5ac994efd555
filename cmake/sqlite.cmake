# SQLite comes from the amalgamation that scripts/fetch-sqlite.sh unpacks into
# third_party/sqlite. The checksums are checked again here so that a stale or
# altered copy never builds.
set(KIV_SQLITE_C_SHA256 "60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422")
set(KIV_SQLITE_H_SHA256 "9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e")

foreach(part c h)
  set(file "${KIV_SQLITE_DIR}/sqlite3.${part}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "SQLite source missing: ${file}\nRun: bash scripts/fetch-sqlite.sh")
  endif()
  file(SHA256 "${file}" actual)
  string(TOUPPER "${part}" upper)
  if(NOT actual STREQUAL KIV_SQLITE_${upper}_SHA256)
    message(FATAL_ERROR "SQLite checksum mismatch for ${file}\n  expected ${KIV_SQLITE_${upper}_SHA256}\n  actual   ${actual}\nDelete third_party/sqlite and run: bash scripts/fetch-sqlite.sh")
  endif()
endforeach()

add_library(kiv_sqlite3 STATIC "${KIV_SQLITE_DIR}/sqlite3.c")
target_include_directories(kiv_sqlite3 SYSTEM PUBLIC "${KIV_SQLITE_DIR}")
target_compile_definitions(kiv_sqlite3 PUBLIC
  SQLITE_THREADSAFE=1
  SQLITE_ENABLE_FTS3
  SQLITE_ENABLE_FTS3_PARENTHESIS
  SQLITE_ENABLE_FTS4
  SQLITE_ENABLE_FTS5
  SQLITE_ENABLE_RTREE
  SQLITE_ENABLE_GEOPOLY
  SQLITE_ENABLE_SESSION
  SQLITE_ENABLE_PREUPDATE_HOOK
  SQLITE_ENABLE_MATH_FUNCTIONS
  SQLITE_ENABLE_PERCENTILE
  SQLITE_DEFAULT_RECURSIVE_TRIGGERS=1
  SQLITE_OMIT_LOAD_EXTENSION)
# Third-party code: its warnings are not ours to fix.
target_compile_options(kiv_sqlite3 PRIVATE -w)
# In the sanitizer tree SQLite keeps AddressSanitizer, so that a misuse of a
# handle by our code (a statement stepped after finalize, a connection used
# after close) is caught where SQLite touches the freed memory; it drops
# UBSan, whose checks of SQLite's own arithmetic say nothing of our code and
# nearly double the compile time of the 270,000-line amalgamation, the
# longest single step of that build.
if(KIV_SANITIZE)
  target_compile_options(kiv_sqlite3 PRIVATE -fno-sanitize=undefined)
endif()
set_target_properties(kiv_sqlite3 PROPERTIES C_VISIBILITY_PRESET hidden)
find_package(Threads REQUIRED)
target_link_libraries(kiv_sqlite3 PUBLIC Threads::Threads m)
