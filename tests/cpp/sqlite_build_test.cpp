// The SQLite library the kernel links is the pinned amalgamation.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

TEST(SqliteBuild, IsThePinnedVersionAndThreadSafe) {
  EXPECT_EQ(std::string(sqlite3_libversion()), "3.53.2");
  EXPECT_EQ(sqlite3_threadsafe(), 1);
}
