// Interrupted-track recovery on a project database: the native listing's
// records (NULL columns, the five-minute limit by SQLite's clock, both
// stored time forms) and the recovery stamp from an injected clock.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/db.h"
#include "field/trajectory.h"
#include "project_db.h"
#include "scratch_dir.h"
#include "track_test_support.h"

namespace {

using kiv::db::Value;
using kiv::trajectory::TrackRecord;
using kiv::trajectory::TrajectoryService;

// The updatedAt text is pasted into the SQL as it stands, so a case can pass an SQLite expression,
// NULL or a quoted literal, while id and state go in as bound parameters; every row gets project
// p1 and the name walk.
void insertTrack(kiv::db::Database& db, const std::string& id, const std::string& state, const std::string& updatedAt) {
  db.run("INSERT INTO tracks (id, project_id, name, state, updated_at) VALUES (?, 'p1', 'walk', ?, " + updatedAt + ")",
         {Value::of(id), Value::of(state)});
}

// Only iso6 and plain10 may come back: they are recording tracks whose updated_at lies more than
// five minutes back by SQLite's clock, one in the ISO form with milliseconds and one in datetime's
// plain form. iso4 is too recent, the NULL and unreadable times are left out, and the finished
// track is skipped whatever its age.
TEST(TrackRecovery, NativeListingReadsInterruptedTracks) {
  kiv_test::ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("p.sqlite"));
  insertTrack(db, "iso6", "recording", "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-6 minutes')");
  insertTrack(db, "iso4", "recording", "strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-4 minutes')");
  insertTrack(db, "plain10", "recording", "datetime('now', '-10 minutes')");
  insertTrack(db, "null", "recording", "NULL");
  insertTrack(db, "text", "recording", "'not a time'");
  insertTrack(db, "finished", "finished", "datetime('now', '-1 day')");
  db.run("UPDATE tracks SET end_at = '2024-05-06T08:00:00.000Z', distance_m = 42.5, point_count = 9 WHERE id = 'plain10'");

  const TrajectoryService service;
  std::vector<TrackRecord> tracks = service.findRecoveryTracks(db);
  ASSERT_EQ(tracks.size(), 2u);
  // The listing's order is not checked, so the pair is swapped until iso6 comes first.
  if (tracks[0].id != "iso6") std::swap(tracks[0], tracks[1]);
  EXPECT_EQ(tracks[0].id, "iso6");
  EXPECT_EQ(tracks[0].projectId, "p1");
  // iso6 never had its optional columns set: NULL text reads as empty, a NULL end as no value, and
  // NULL numbers as 0.
  EXPECT_EQ(tracks[0].purpose, "") << "NULL text reads as empty";
  EXPECT_FALSE(tracks[0].endAt.has_value());
  EXPECT_EQ(tracks[0].distanceM, 0);
  EXPECT_EQ(tracks[0].pointCount, 0);
  EXPECT_EQ(tracks[0].state, "recording");
  // tracks[1] is plain10, carrying the values set by the UPDATE above.
  EXPECT_EQ(tracks[1].endAt, "2024-05-06T08:00:00.000Z");
  EXPECT_EQ(tracks[1].distanceM, 42.5);
  EXPECT_EQ(tracks[1].pointCount, 9);
}

TEST(TrackRecovery, RecoveryStampsTheClockTimeAndSparesFinishedTracks) {
  kiv_test::ScratchDir dir;
  kiv::db::Database db = kiv_test::openProjectDb(dir.file("p.sqlite"));
  insertTrack(db, "a", "recording", "'2024-01-01T00:00:00.000Z'");
  insertTrack(db, "b", "finished", "'2024-01-01T00:00:00.000Z'");
  auto clock = std::make_shared<track_test::ManualClock>();
  // This millisecond count is written back as 2024-05-06T07:08:09.010Z, as the check below shows.
  clock->nowMs = 1714979289010;
  const TrajectoryService service = track_test::serviceWith(clock);

  service.recoverTrack(db, "a");
  // A finished track is left as it was, with its state and time unchanged.
  service.recoverTrack(db, "b");
  EXPECT_EQ(db.queryText("SELECT state || ' ' || updated_at FROM tracks WHERE id = 'a'"),
            "recovered 2024-05-06T07:08:09.010Z");
  EXPECT_EQ(db.queryText("SELECT state || ' ' || updated_at FROM tracks WHERE id = 'b'"),
            "finished 2024-01-01T00:00:00.000Z");
  // A recovered track can be recovered again, and each call restamps it with the clock's current
  // time.
  clock->nowMs += 1000;
  service.recoverTrack(db, "a");
  EXPECT_EQ(db.queryText("SELECT updated_at FROM tracks WHERE id = 'a'"), "2024-05-06T07:08:10.010Z");
}

}  // namespace
