// importFile and importFileJson through the addon: the refusals of both
// functions, the summary's form beside the full result's, and inputs that
// must fail with a message rather than bring the host down.
import test from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { kiv } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';

const dir = scratchDir();
const file = (name, text) => {
  const p = path.join(dir, name);
  if (text !== undefined) writeFileSync(p, text);
  return p;
};
const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message && e.code === undefined);

test('refusals: arguments, missing files, extensions, KMZ, JSON of the wrong kind', () => {
  throwsMessage(() => kiv.importFile(), 'importFile(path) 需要 1 个字符串参数');
  throwsMessage(() => kiv.importFileJson(), 'importFileJson(path) 需要 1 个字符串参数');
  throwsMessage(() => kiv.importFile(5), 'path 必须是字符串');
  throwsMessage(() => kiv.importFileJson(null), 'path 必须是字符串');

  const missingTxt = file('survey.txt');
  throwsMessage(() => kiv.importFile(missingTxt), `文件不存在: ${missingTxt}`);
  throwsMessage(() => kiv.importFileJson(missingTxt), 'Unsupported import format');
  const missingCsv = file('survey.csv');
  throwsMessage(() => kiv.importFileJson(missingCsv), `无法读取文件: ${missingCsv}`);

  const kmz = 'KMZ archives are not supported yet; use an extracted KML file';
  for (const name of ['A.KMZ', 'a.kmz']) {
    const p = file(name, 'PK');
    throwsMessage(() => kiv.importFile(p), kmz);
    throwsMessage(() => kiv.importFileJson(p), kmz);
  }
  mkdirSync(path.join(dir, 'folder.d'), { recursive: true });
  for (const name of ['.kml', 'noext', 'folder.d/noext']) throwsMessage(() => kiv.importFile(file(name, 'x')), 'Unsupported import format');
  const folderCsv = path.join(dir, 'folder.csv');
  mkdirSync(folderCsv, { recursive: true });
  throwsMessage(() => kiv.importFile(folderCsv), `无法读取文件: ${folderCsv}`);

  throwsMessage(() => kiv.importFile(file('feature.json', '{"type":"Feature","geometry":null}')), 'GeoJSON must be a FeatureCollection');
  throwsMessage(() => kiv.importFile(file('null.geojson', '{"type":"FeatureCollection","features":[{"type":"Feature","geometry":null}]}')),
    'Invalid GeoJSON feature');
  assert.throws(() => kiv.importFile(file('bad.json', '{')), /^Error: GeoJSON 解析失败: \S/);
  throwsMessage(() => kiv.importFileJson(file('open.csv', 'a\n"x')), 'Unclosed quoted CSV field');
  throwsMessage(() => kiv.importFile(file('deep.json', '['.repeat(1000000))), 'GeoJSON 解析失败: JSON 嵌套层级过深');
});

test('summary and full forms agree, and counts equal the lists', () => {
  const cases = [
    ['geo.csv', '孔号,纬度,经度,孔深\nK1,30.5,120.25,12\nK2,31,121,\n', 'csv'],
    ['empty.csv', '', 'csv'],
    ['t.gpx', '<gpx><wpt lat="1" lon="2"/><wpt lat="x" lon="2"/><trk><name>T</name><trkseg><trkpt lat="30" lon="120"/></trkseg>'
      + '<trkseg><trkpt lat="31" lon="121"><ele>5</ele></trkpt></trkseg></trk></gpx>', 'gpx'],
    ['f.kml', '<kml><Placemark><name>a</name><description></description><LineString><coordinates>1,2 3,4</coordinates>'
      + '</LineString></Placemark></kml>', 'kml'],
    ['g.geojson', '{"type":"FeatureCollection","features":[{"type":"Feature","properties":null,'
      + '"geometry":{"type":"LineString","coordinates":[[120,30],[121,31]]}}]}', 'geojson'],
  ];
  for (const [name, text, format] of cases) {
    const p = file(name, text);
    const summary = JSON.parse(kiv.importFile(p, 'extra', 1));
    const full = JSON.parse(kiv.importFileJson(p));
    assert.deepEqual(Object.keys(summary), ['format', 'crs', 'points', 'kmlFeatures', 'gpxTracks', 'hasGeoJson']);
    assert.equal(summary.format, format);
    assert.equal(full.format, format);
    assert.equal(summary.crs.type, full.crsInfo.type);
    assert.equal(summary.crs.epsg, full.crsInfo.epsg ?? null);
    assert.equal(summary.crs.centralMeridian, full.crsInfo.centralMeridian ?? null);
    assert.equal(summary.crs.note, full.crsInfo.note ?? '');
    assert.equal(summary.points, full.points?.length ?? 0);
    assert.equal(summary.kmlFeatures, full.kmlFeatures?.length ?? 0);
    assert.equal(summary.gpxTracks, full.gpxTracks?.length ?? 0);
    assert.equal(summary.hasGeoJson, format === 'geojson');
  }
  assert.deepEqual(JSON.parse(kiv.importFile(file('geo.csv'))), {
    format: 'csv', crs: { type: 'wgs84', epsg: null, centralMeridian: null, note: '推测为 WGS-84 经纬度坐标' },
    points: 2, kmlFeatures: 0, gpxTracks: 0, hasGeoJson: false,
  });
  assert.deepEqual(JSON.parse(kiv.importFile(file('empty.csv'))).crs, { type: 'unknown', epsg: null, centralMeridian: null, note: '' });
  assert.deepEqual(JSON.parse(kiv.importFileJson(file('empty.csv'))).crsInfo, { type: 'unknown' });
  // The unreadable waypoint is dropped, not kept with a NaN latitude.
  assert.deepEqual(JSON.parse(kiv.importFileJson(file('t.gpx'))).gpxTracks, [
    { name: 'T', points: [{ lat: 30, lon: 120 }] },
    { name: 'T', points: [{ lat: 31, lon: 121, ele: 5 }] },
    { name: '航点', points: [{ lat: 1, lon: 2 }] },
  ]);
  const zone = JSON.parse(kiv.importFile(file('zone.csv', '设计X,设计Y\n38512345.6,3456789\n')));
  assert.deepEqual(zone.crs, { type: 'local', epsg: 4526, centralMeridian: 114, note: '推测为高斯-克吕格 38 度带，中央子午线 114°' });
  // A 6-degree zone over China: zone 20 is meridian 117°, not 60°.
  const sixDegree = JSON.parse(kiv.importFile(file('zone20.csv', '设计X,设计Y\n20512345.6,3456789\n')));
  assert.deepEqual(sixDegree.crs, { type: 'local', epsg: 4498, centralMeridian: 117, note: '推测为高斯-克吕格 20 度带，中央子午线 117°' });
});
