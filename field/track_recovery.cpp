// Recovery of interrupted tracks. A track the host was recording when the
// application stopped stays 'recording' with an old updated_at; once that
// time lies more than five minutes back (by SQLite's own clock and date
// reading, which takes both "YYYY-MM-DDTHH:MM:SS.sssZ" and
// "YYYY-MM-DD HH:MM:SS" and gives NULL for anything else) it is listed, and
// the host marks the ones it takes over as 'recovered'.
//
// Departure from a blind update: recovery changes only a track that is
// 'recording' or already 'recovered'; a finished track keeps its state and
// time, since reviving it would make a completed track look interrupted.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/db.h"
#include "core/db_json.h"
#include "core/json.h"
#include "field/trajectory.h"

namespace kiv::trajectory {

namespace {

constexpr const char* kInterruptedCondition =
    " FROM tracks WHERE state = 'recording' AND julianday(updated_at) < julianday('now', '-5 minutes')";

std::optional<std::string> optionalText(const db::Statement& statement, int column) {
  if (statement.columnIsNull(column)) return std::nullopt;
  return statement.columnText(column);
}

}  // namespace

std::vector<TrackRecord> TrajectoryService::findRecoveryTracks(db::Database& db) const {
  db::Statement statement = db.prepare(
      std::string("SELECT id, project_id, name, purpose, start_at, end_at, distance_m, point_count, state") +
      kInterruptedCondition);
  std::vector<TrackRecord> tracks;
  while (statement.step()) {
    TrackRecord track;
    track.id = statement.columnText(0);
    track.projectId = statement.columnText(1);
    track.name = statement.columnText(2);
    track.purpose = statement.columnText(3);
    track.startAt = statement.columnText(4);
    track.endAt = optionalText(statement, 5);
    // NULL reads as 0 through SQLite's own conversion.
    track.distanceM = statement.columnDouble(6);
    track.pointCount = statement.columnInt(7);
    track.state = statement.columnText(8);
    tracks.push_back(std::move(track));
  }
  return tracks;
}

void TrajectoryService::recoverTrack(db::Database& db, const std::string& trackId) const {
  db.run("UPDATE tracks SET state = 'recovered', updated_at = ? WHERE id = ? AND state IN ('recording', 'recovered')",
         {db::Value::of(isoFromMillis(clock_())), db::Value::of(trackId)});
}

json::Value listRecoveryTracksJson(db::Database& db) {
  db::Statement statement = db.prepare(std::string("SELECT *") + kInterruptedCondition);
  const std::vector<std::string> names = db::columnNames(statement);
  std::vector<json::Value> rows;
  while (statement.step()) rows.push_back(db::rowToJson(statement, names));
  return json::Value::array(std::move(rows));
}

}  // namespace kiv::trajectory
