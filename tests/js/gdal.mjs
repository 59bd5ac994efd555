// GDAL's ogr2ogr as an independent reader for the survey file tests.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';

// The features of a file (or of one of its layers) as GeoJSON; `options`
// are extra ogr2ogr arguments such as open options.
export function gdalFeatures(file, layer, options = []) {
  const run = spawnSync('ogr2ogr', ['-f', 'GeoJSON', '/vsistdout/', file, ...(layer ? [layer] : []), ...options], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  return JSON.parse(run.stdout).features;
}

// GDAL's GPX track points, one list per (track, segment) in file order.
export function gdalSegments(file) {
  const segments = [];
  let key = null;
  for (const f of gdalFeatures(file, 'track_points')) {
    const k = `${f.properties.track_fid}/${f.properties.track_seg_id}`;
    if (k !== key) segments.push([]);
    key = k;
    segments.at(-1).push(f);
  }
  return segments;
}

// [lon, lat, altitude?] against a record {lat, lon, alt? | ele?}. GDAL
// prints at most 17 significant digits, not always the shortest.
export function assertPosition(actual, expected, message) {
  const close = (a, b) => Math.abs(a - b) <= 1e-12 * Math.max(1, Math.abs(b));
  assert.ok(close(actual[0], expected.lon) && close(actual[1], expected.lat), `${message}: ${actual} vs ${JSON.stringify(expected)}`);
  const altitude = expected.alt ?? expected.ele;
  if (altitude !== undefined) assert.ok(close(actual[2], altitude), `${message}: altitude ${actual[2]} vs ${altitude}`);
}

// The positions of a Point, LineString or Polygon (its outer ring).
export const positionsOf = (geometry) => (geometry.type === 'Point' ? [geometry.coordinates]
  : geometry.type === 'Polygon' ? geometry.coordinates[0] : geometry.coordinates);
