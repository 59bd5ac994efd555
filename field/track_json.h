// The JSON forms in which the host passes fixes and track points to the
// track functions and receives processed points and statistics.
//
// Readers look members up in a fixed order and take the first member of a
// name; a value that is not an object has no members, so every field keeps
// its default. A member the form requires as a number or a string fails
// with the JSON module's kind error when it holds anything else (null
// included); the optional numbers simply count as absent then.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "field/trajectory.h"

namespace kiv_napi {

// {lat, lon, altitude?, accuracy, speed?, bearing?, timestamp, source, isMock}.
// A timestamp is truncated toward zero; NaN or one outside the 64-bit range
// becomes the smallest 64-bit value, which makes the fix invalid.
kiv::trajectory::LocationFix fixFromJson(const kiv::json::Value& value);

// {lat, lon, alt?, accuracy, speed?, bearing?, recordedAt, cumulativeDistanceM,
// quality}; a quality other than "good" reads as filtered.
kiv::trajectory::ProcessedTrackPoint processedPointFromJson(const kiv::json::Value& value);

// The previous point of trajectoryProcessPoint: the processed-point form,
// except that a point whose "lat" or "lon" is missing or not a finite number
// is no previous point (nothing), so the running distance does not jump
// from (0, 0) or from nowhere; a value that is not an object has neither.
// The other members fail with the kind errors as above.
std::optional<kiv::trajectory::ProcessedTrackPoint> previousPointFromJson(const kiv::json::Value& value);

// The compact JSON text of a point: the members in the order above, the
// optional ones only when present, numbers as kiv::json::Value::dump writes
// them. Written straight into text, since simplified tracks run to hundreds
// of thousands of points.
std::string processedPointJson(const kiv::trajectory::ProcessedTrackPoint& point);
// The compact JSON text of an array of points.
std::string processedPointsJson(const std::vector<kiv::trajectory::ProcessedTrackPoint>& points);

// One point per element of an array (a non-object element is a default
// point); any other value gives no points.
std::vector<kiv::trajectory::ProcessedTrackPoint> pointsFromJson(const kiv::json::Value& value);

// {totalDistanceM, durationSeconds, avgSpeedMs, pointCount, goodPoints,
// filteredPoints}; a NaN duration is written as null.
kiv::json::Value statisticsToJson(const kiv::trajectory::TrackStatistics& stats);

}  // namespace kiv_napi
