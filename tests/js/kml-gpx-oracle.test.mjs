// KML and GPX against independent readers, through kivtool:
//  - on generated files (tests/js/xml_corpus.mjs) GDAL and togeojson read the
//    same positions, names, descriptions, elevations and times as we do;
//  - what our writers produce is well-formed (xmllint) and GDAL reads it
//    back with the same coordinates, polygons not empty.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { DOMParser } from '@xmldom/xmldom';
import { gpx as togeojsonGpx, kml as togeojsonKml } from '@tmcw/togeojson';
import { toolPath } from './addon.mjs';
import { assertPosition, gdalFeatures as gdal, gdalSegments, positionsOf } from './gdal.mjs';
import { ORACLE_SEED, mulberry32, withSeed } from './seeded_random.mjs';
import { gpxCorpus, kmlCorpus } from './xml_corpus.mjs';

const FILES = 3;

function kivtool(args, input) {
  const run = spawnSync(toolPath, args, { input, encoding: 'utf8' });
  assert.equal(run.status, 0, `kivtool ${args.join(' ')}: ${run.stderr}`);
  return run.stdout;
}

const parseXml = (text) => new DOMParser().parseFromString(text, 'text/xml');

function scratch(t) {
  const dir = mkdtempSync(path.join(tmpdir(), 'kiv-xml-'));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('GPX: GDAL and togeojson read the tracks and waypoints we read', withSeed(ORACLE_SEED, (t) => {
  const dir = scratch(t);
  const random = mulberry32(ORACLE_SEED);
  for (let i = 0; i < FILES; i += 1) {
    const file = path.join(dir, `corpus-${i}.gpx`);
    const text = gpxCorpus(random);
    writeFileSync(file, text);
    const ours = JSON.parse(kivtool(['gpx-read', file]));

    const gdalWaypoints = gdal(file, 'waypoints');
    const segments = ours.slice(0, ours.length - gdalWaypoints.length);
    const waypoints = ours.slice(segments.length);
    waypoints.forEach((w, k) => {
      assert.equal(w.name, '航点');
      assert.equal(w.points.length, 1);
      assertPosition(gdalWaypoints[k].geometry.coordinates, w.points[0], file);
    });
    const gdalPoints = gdalSegments(file);
    assert.equal(gdalPoints.length, segments.length, file);
    segments.forEach((segment, s) => {
      assert.equal(gdalPoints[s].length, segment.points.length, file);
      segment.points.forEach((p, k) => {
        const g = gdalPoints[s][k];
        assertPosition([...g.geometry.coordinates, g.properties.ele], p, file);
        assert.equal(g.properties.ele === undefined, p.ele === undefined, file);
        assert.equal(g.properties.name, p.name, file);
        assert.equal(g.properties.time, p.time, file);
      });
    });

    // togeojson: one feature per track element (segments as MultiLineString
    // parts, times listed for the timed segments only), then one per waypoint.
    const features = togeojsonGpx(parseXml(text)).features;
    let next = 0;
    for (const f of features.filter((g) => g.geometry.type !== 'Point')) {
      const multi = f.geometry.type === 'MultiLineString';
      const parts = multi ? f.geometry.coordinates : [f.geometry.coordinates];
      const mine = segments.slice(next, next + parts.length);
      next += parts.length;
      assert.equal(mine.length, parts.length, file);
      mine.forEach((segment, s) => {
        assert.equal(f.properties.name, segment.name, file);
        segment.points.forEach((p, k) => assertPosition(parts[s][k], p, file));
      });
      const times = mine.map((segment) => segment.points.map((p) => p.time).filter(Boolean)).filter((list) => list.length);
      if (times.length > 0) assert.deepEqual(f.properties.coordinateProperties.times, multi ? times : times[0], file);
    }
    assert.equal(next, segments.length, file);
    const points = features.filter((f) => f.geometry.type === 'Point');
    assert.equal(points.length, waypoints.length, file);
    points.forEach((f, k) => assertPosition(f.geometry.coordinates, waypoints[k].points[0], file));
  }
}));

const KIND = { Point: 'point', LineString: 'line', Polygon: 'polygon' };

test('KML: GDAL and togeojson read the placemarks we read', withSeed(ORACLE_SEED, (t) => {
  const dir = scratch(t);
  const random = mulberry32(ORACLE_SEED + 1);
  for (let i = 0; i < FILES; i += 1) {
    const file = path.join(dir, `corpus-${i}.kml`);
    const text = kmlCorpus(random);
    writeFileSync(file, text);
    const ours = JSON.parse(kivtool(['kml-read', file]));
    const readers = [
      ['GDAL', gdal(file), 'Name'],
      ['togeojson', togeojsonKml(parseXml(text)).features, 'name'],
    ];
    for (const [reader, features, nameKey] of readers) {
      assert.equal(features.length, ours.length, `${reader} ${file}`);
      ours.forEach((feature, k) => {
        const other = features[k];
        assert.equal(KIND[other.geometry.type], feature.coordType, `${reader} ${file}`);
        assert.equal(other.properties[nameKey], feature.name, `${reader} ${file}`);
        // togeojson hands a CDATA description on as {"@type": "html", value}.
        const description = other.properties.description?.value ?? other.properties.description;
        if (feature.description !== undefined) assert.equal(description, feature.description, `${reader} ${file}`);
        const positions = positionsOf(other.geometry);
        assert.equal(positions.length, feature.coordinates.length, `${reader} ${file}`);
        feature.coordinates.forEach((c, n) => assertPosition(positions[n], c, `${reader} ${file}`));
      });
    }
  }
}));

// Texts of every kind XML allows, the writers' escaping at its edges.
const HARD_TEXTS = ['a&b<c>d"e\'f', ']]>', 'tab\tlf\ncr\r', '\u{FFFD}\u{10FFFF}\u{E000}\u{D7FF}', '&amp; &#0;', ''];

test('written KML and GPX are well-formed and read back in GDAL with the same coordinates', withSeed(ORACLE_SEED, (t) => {
  const dir = scratch(t);
  const random = mulberry32(ORACLE_SEED + 2);
  const kmlSource = path.join(dir, 'source.kml');
  const gpxSource = path.join(dir, 'source.gpx');
  writeFileSync(kmlSource, kmlCorpus(random));
  writeFileSync(gpxSource, gpxCorpus(random));
  const features = JSON.parse(kivtool(['kml-read', kmlSource]));
  const tracks = JSON.parse(kivtool(['gpx-read', gpxSource]));
  // Open rings, which the writer closes, and hard texts everywhere.
  features.push({ name: HARD_TEXTS[0], description: HARD_TEXTS[1], coordType: 'polygon',
    coordinates: [{ lat: 1, lon: 2 }, { lat: 3, lon: 4 }, { lat: 5, lon: 2.5 }] });
  HARD_TEXTS.forEach((text, k) => {
    features.push({ name: text, description: text, coordType: 'point', coordinates: [{ lat: k, lon: -k, alt: 1.5 }] });
    tracks.push({ name: text, points: [{ lat: k, lon: k, ele: -1, time: text, name: text }, { lat: 0.5, lon: 1e-7 }] });
  });

  const kmlFile = path.join(dir, 'written.kml');
  const gpxFile = path.join(dir, 'written.gpx');
  writeFileSync(kmlFile, kivtool(['kml-write', HARD_TEXTS[0]], JSON.stringify(features)));
  writeFileSync(gpxFile, kivtool(['gpx-write'], JSON.stringify(tracks)));
  const lint = spawnSync('xmllint', ['--noout', kmlFile, gpxFile], { encoding: 'utf8' });
  assert.equal(lint.status, 0, lint.stderr);

  const readKml = gdal(kmlFile);
  assert.equal(readKml.length, features.length);
  features.forEach((feature, k) => {
    const ring = feature.coordinates;
    const closed = feature.coordType !== 'polygon' || (ring.at(-1).lat === ring[0].lat && ring.at(-1).lon === ring[0].lon)
      ? ring : [...ring, { lat: ring[0].lat, lon: ring[0].lon }];
    const positions = positionsOf(readKml[k].geometry);
    assert.equal(KIND[readKml[k].geometry.type], feature.coordType);
    assert.equal(positions.length, closed.length, `feature ${k}`);
    closed.forEach((c, n) => assertPosition(positions[n], c, `feature ${k}`));
  });
  const readGpx = gdalSegments(gpxFile);
  assert.equal(readGpx.length, tracks.length);
  tracks.forEach((track, k) => {
    assert.equal(readGpx[k].length, track.points.length);
    track.points.forEach((p, n) => assertPosition([...readGpx[k][n].geometry.coordinates, readGpx[k][n].properties.ele], p, `track ${k}`));
  });
}));
