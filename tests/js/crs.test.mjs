// Gauss-Krüger projection from JavaScript: exact values, argument handling,
// the benchmark, and agreement with PROJ's exact transverse Mercator.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';
import { cct, gaussKruger } from './proj.mjs';

const USAGE_FORWARD = 'crsForward(lat, lon, centralMeridian) 需要 3 个数字参数';
const USAGE_INVERSE = 'crsInverse(easting, northing, centralMeridian) 需要 3 个数字参数';
const USAGE_BENCH = 'benchCrsForward(iterations, lat, lon, cm) 需要 4 个参数';
const BAD_ITERATIONS = 'iterations 必须是正整数';

test('points on the central meridian and the equator are exact', () => {
  for (const m of [-75, 0, 105, 117, 180]) {
    assert.deepEqual(kiv.crsForward(0, m, m), { x: 500000, y: 0 });
    assert.equal(kiv.crsForward(39.9, m, m).x, 500000);
    assert.deepEqual(kiv.crsInverse(500000, 0, m), { lat: 0, lon: m });
  }
  assert.deepEqual(Object.keys(kiv.crsForward(30, 114, 117)), ['x', 'y']);
  assert.deepEqual(Object.keys(kiv.crsInverse(400000, 3e6, 117)), ['lat', 'lon']);
});

test('southern latitudes: negative northings both ways; far points are not refused', () => {
  const p = kiv.crsForward(-33.9, 151.2, 153);
  assert.ok(p.y < 0);
  const back = kiv.crsInverse(p.x, p.y, 153);
  assert.ok(Math.abs(back.lat + 33.9) < 1e-8 && Math.abs(back.lon - 151.2) < 1e-8);
  const far = kiv.crsForward(30, 150, 117);
  assert.ok(Number.isFinite(far.x) && Number.isFinite(far.y));
  assert.ok(Number.isNaN(kiv.crsForward(NaN, 114, 117).x));
});

test('argument counts and conversion order (last argument first)', () => {
  for (const fn of [kiv.crsForward, kiv.gaussForward]) {
    assert.throws(() => fn(30, 114), { message: USAGE_FORWARD });
    assert.throws(() => fn('a', 'b', 'c'), { message: 'centralMeridian 必须是数字' });
    assert.throws(() => fn('a', 'b', 117), { message: 'lon 必须是数字' });
    assert.throws(() => fn('a', 114, 117), { message: 'lat 必须是数字' });
    assert.deepEqual(fn(30, 114, 117, 'ignored'), kiv.crsForward(30, 114, 117));
  }
  assert.throws(() => kiv.crsInverse(1, 2), { message: USAGE_INVERSE });
  assert.throws(() => kiv.crsInverse(null, null, null), { message: 'centralMeridian 必须是数字' });
  assert.throws(() => kiv.crsInverse(null, null, 117), { message: 'northing 必须是数字' });
  assert.throws(() => kiv.crsInverse(null, 1, 117), { message: 'easting 必须是数字' });
});

test('benchCrsForward: the benchmark convention', () => {
  assert.throws(() => kiv.benchCrsForward(1, 30, 114), { message: USAGE_BENCH });
  for (const bad of [0, -1, 0.5, NaN, Infinity, -Infinity, 2 ** 63, 1e300]) {
    assert.throws(() => kiv.benchCrsForward(bad, 30, 114, 114), { message: BAD_ITERATIONS }, String(bad));
  }
  // iterations is tested before the other arguments are converted.
  assert.throws(() => kiv.benchCrsForward(0, 'x', 'y', 'z'), { message: BAD_ITERATIONS });
  assert.throws(() => kiv.benchCrsForward('1', 30, 114, 114), { message: 'iterations 必须是数字' });
  assert.throws(() => kiv.benchCrsForward(1, 30, 114, 'z'), { message: 'centralMeridian 必须是数字' });
  assert.throws(() => kiv.benchCrsForward(1, 'x', 114, 'z'), { message: 'lat 必须是数字' });

  const one = kiv.benchCrsForward(1.5, 30, 114, 114);
  assert.deepEqual(Object.keys(one), ['iterations', 'totalMicros', 'microsPerCall', 'checksum']);
  assert.equal(one.iterations, 1);
  assert.equal(one.microsPerCall, one.totalMicros);
  const p = kiv.crsForward(30, 114, 114);
  assert.equal(one.checksum, p.x + p.y);

  const many = kiv.benchCrsForward(1000.9, 31, 115.5, 117);
  assert.equal(many.iterations, 1000);
  const q = kiv.crsForward(31, 115.5, 117);
  assert.ok(Math.abs(many.checksum - 1000 * (q.x + q.y)) < 1e-6 * many.checksum);
  assert.ok(many.totalMicros > 0);
});

// ------------------------------------------------------------- PROJ

// Points across China on 3° and 6° zone meridians, up to 6° either side.
const CENTRAL_MERIDIANS = [75, 93, 105, 111, 117, 135];
function* gridAround(cm) {
  for (let lat = 18; lat <= 54; lat += 2) {
    for (let offset = -6; offset <= 6; offset += 0.25) yield { lat, lon: cm + offset, offset: Math.abs(offset) };
  }
}

// Metres on the ground between two nearby geographic points.
const groundMetres = (lat, dLat, dLon) => Math.hypot(dLat * 111320, dLon * 111320 * Math.cos((lat * Math.PI) / 180));

function worstByBand(samples) {
  const worst = { within3: 0, within6: 0 };
  for (const { offset, error } of samples) {
    const band = offset <= 3 ? 'within3' : 'within6';
    worst[band] = Math.max(worst[band], error);
  }
  return worst;
}

test('forward, inverse and round trip agree with PROJ tmerc on GRS80', () => {
  const forward = [];
  const inverse = [];
  const roundTrip = [];
  let count = 0;
  for (const cm of CENTRAL_MERIDIANS) {
    const points = [...gridAround(cm)];
    count += points.length;
    const projected = cct(gaussKruger(cm), points.map((p) => [p.lon, p.lat]), 6);
    const unprojected = cct(['-I', ...gaussKruger(cm)], projected.map(([e, n]) => [e, n]), 12);
    points.forEach((p, i) => {
      const [e, n] = projected[i];
      const ours = kiv.crsForward(p.lat, p.lon, cm);
      forward.push({ offset: p.offset, error: Math.hypot(ours.x - e, ours.y - n) });

      const [lon, lat] = unprojected[i];
      const back = kiv.crsInverse(e, n, cm);
      inverse.push({ offset: p.offset, error: groundMetres(lat, back.lat - lat, back.lon - lon) });

      const trip = kiv.crsInverse(ours.x, ours.y, cm);
      roundTrip.push({ offset: p.offset, error: groundMetres(p.lat, trip.lat - p.lat, trip.lon - p.lon) });
    });
  }
  assert.ok(count > 5000);
  const f = worstByBand(forward);
  const inv = worstByBand(inverse);
  const trip = worstByBand(roundTrip);
  assert.ok(f.within3 < 0.001, `forward within 3°: ${f.within3} m`);
  assert.ok(f.within6 < 0.015, `forward within 6°: ${f.within6} m`);
  assert.ok(inv.within3 < 0.001, `inverse within 3°: ${inv.within3} m`);
  assert.ok(inv.within6 < 0.05, `inverse within 6°: ${inv.within6} m`);
  assert.ok(trip.within3 < 0.001, `round trip within 3°: ${trip.within3} m`);
  assert.ok(trip.within6 < 0.08, `round trip within 6°: ${trip.within6} m`);
});
