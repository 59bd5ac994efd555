// Plane geometry from JavaScript: the point readers and their messages, the
// conversion orders, the documented edge cases, and three independent
// references (simplify-js, @turf/boolean-point-in-polygon, a shoelace).
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import booleanPointInPolygon from '@turf/boolean-point-in-polygon';
import { kiv } from './addon.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

const require = createRequire(import.meta.url);
const simplify = require('simplify-js');

// A small deterministic generator, so failures reproduce.
function generator(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

// A simple (non-self-intersecting) star-shaped ring around (cx, cy).
function starRing(random, vertices, cx, cy, radius) {
  const angles = Array.from({ length: vertices }, () => random() * 2 * Math.PI).sort((a, b) => a - b);
  return angles.map((a) => {
    const r = radius * (0.3 + 0.7 * random());
    return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
  });
}

test('point readers: forms and messages', () => {
  assert.equal(kiv.polygonArea([[0, 0], [2, 0], [2, 2], [0, 2]]), 4);
  // Forms mix; extra elements and properties are ignored.
  assert.equal(kiv.polygonArea([{ x: 0, y: 0 }, [2, 0, 9], { x: 2, y: 2, z: 1 }]), 2);
  assert.equal(kiv.polygonArea([]), 0);
  assert.equal(kiv.polygonArea([[0, 0], [1, 1]]), 0);

  const refusals = [
    [() => kiv.polygonArea([[0]]), 'points[0] 必须是 [x, y] 或 {x, y}'],
    [() => kiv.polygonArea([[0, 0], 'a']), 'points[1] 必须是 [x, y] 或 {x, y}'],
    [() => kiv.polygonArea([[0, 0], null]), 'points[1] 必须是 [x, y] 或 {x, y}'],
    [() => kiv.polygonArea([{ x: 'a', y: 1 }]), 'points[0].x 必须是数字'],
    [() => kiv.polygonArea([[0, 0], [0, 0], { x: 1 }]), 'points[2].y 必须是数字'],
    [() => kiv.polygonArea([[1, 2], [3, '4']]), 'points[1].y 必须是数字'],
    [() => kiv.polygonArea({ x: 1, y: 2 }), 'points 必须是点数组'],
    [() => kiv.polygonArea(), 'polygonArea(points) 需要 1 个点数组参数'],
    [() => kiv.douglasPeucker([[0, 0]]), 'douglasPeucker(points, tolerance) 需要点数组与容差 2 个参数'],
    // Points are converted before the tolerance.
    [() => kiv.douglasPeucker([[0]], 'x'), 'points[0] 必须是 [x, y] 或 {x, y}'],
    [() => kiv.douglasPeucker([[0, 0]], 'x'), 'tolerance 必须是数字'],
  ];
  for (const [call, message] of refusals) assert.throws(call, { message });

  // A getter that throws: its exception is what the caller sees.
  const hostile = { get x() { throw new Error('getter'); }, y: 1 };
  assert.throws(() => kiv.polygonArea([hostile]), { message: 'getter' });
});

// The largest virtual size the process has had (Linux), in bytes; a huge
// allocation shows here even where the system grants it without touching it.
function peakVirtualBytes() {
  const match = /^VmPeak:\s+(\d+) kB$/m.exec(fs.readFileSync('/proc/self/status', 'utf8'));
  return Number(match[1]) * 1024;
}

test('a sparse array claiming 2^32 - 1 points fails at its first hole, allocating nothing for the rest', () => {
  const sparse = [];
  sparse.length = 2 ** 32 - 1;
  const message = 'points[0] 必须是 [x, y] 或 {x, y}';
  const rssBefore = process.memoryUsage().rss;
  const peakBefore = peakVirtualBytes();
  assert.throws(() => kiv.polygonArea(sparse), { message });
  assert.throws(() => kiv.douglasPeucker(sparse, 1), { message });
  const MiB = 2 ** 20;
  // 2^32 - 1 points would be 64 GiB; the margins only absorb the runtime's own growth.
  assert.ok(process.memoryUsage().rss - rssBefore < 64 * MiB, 'resident memory grew');
  assert.ok(peakVirtualBytes() - peakBefore < 1024 * MiB, 'virtual memory peaked');
});

test('distance and bearing take four numbers', () => {
  assert.equal(kiv.geometryDistance(0, 0, 3, 4), 5);
  assert.equal(kiv.geometryBearing(0, 0, 0, -1), 180);
  assert.equal(kiv.geometryBearing(0, 0, 1, 0), 90);
  assert.equal(kiv.geometryBearing(0, 0, -1, 0), 270);
  assert.equal(kiv.geometryBearing(0, 0, 0, 0), 0);
  assert.throws(() => kiv.geometryDistance(0, 0, '3', 4), { message: 'x2 必须是数字' });
  assert.throws(() => kiv.geometryBearing(0, 'a', '3', 4), { message: 'y1 必须是数字' });
  assert.throws(() => kiv.geometryDistance(0, 0, 3), { message: 'geometryDistance(x1, y1, x2, y2) 需要 4 个数字参数' });
  assert.throws(() => kiv.geometryBearing(), { message: 'geometryBearing(x1, y1, x2, y2) 需要 4 个数字参数' });
  assert.ok(Number.isNaN(kiv.geometryDistance(NaN, 0, 0, 0)));
});

test('JSON point texts: length, offset line and point in polygon', () => {
  assert.equal(kiv.geometryPolylineLength('[]'), 0);
  assert.equal(kiv.geometryPolylineLength('[[0,0],[3,4]]'), 5);
  assert.equal(kiv.geometryPolylineLength('[{"x":0,"y":0},{"x":3}]'), 3); // missing y reads as 0
  assert.equal(kiv.geometryPolylineLength('[[0,0],[1]]'), 0); // one element: (0, 0)
  assert.equal(kiv.geometryPolylineLength('[[0,0],{"x":3,"x":9,"y":4}]'), 5); // first key wins
  assert.equal(kiv.geometryPolylineLength('[[0,0],null,"a",true,7]'), 0);
  assert.throws(() => kiv.geometryPolylineLength('{}'), { message: '值不是数组类型' });
  assert.throws(() => kiv.geometryPolylineLength('[[0,"1"]]'), { message: '值不是数字类型' });
  assert.throws(() => kiv.geometryPolylineLength('[{"x":null}]'), { message: '值不是数字类型' });
  assert.throws(() => kiv.geometryPolylineLength(5), { message: 'pointsJson 必须是字符串' });
  assert.throws(() => kiv.geometryPolylineLength(), { message: 'geometryPolylineLength(pointsJson) 需要 1 个字符串参数' });

  assert.equal(kiv.geometryBufferLine('[[0,0],[10,0]]', 1), '[{"x":0,"y":1},{"x":10,"y":1}]');
  assert.equal(kiv.geometryBufferLine('[[0,0],[10,0]]', -1), '[{"x":0,"y":-1},{"x":10,"y":-1}]');
  assert.equal(kiv.geometryBufferLine('[[5,5]]', 1), '[]');
  // U-turn: the middle point has coinciding neighbours and stays.
  const uTurn = JSON.parse(kiv.geometryBufferLine('[[0,0],[5,5],[0,0]]', 1));
  assert.deepEqual(uTurn[1], { x: 5, y: 5 });
  // Non-finite results are written as null.
  assert.equal(kiv.geometryBufferLine('[[0,0],[1,0]]', Infinity), '[{"x":null,"y":null},{"x":null,"y":null}]');
  // The offset is converted before the parsed text is read as points.
  assert.throws(() => kiv.geometryBufferLine('{}', 'a'), { message: 'offset 必须是数字' });
  assert.throws(() => kiv.geometryBufferLine('{}', 1), { message: '值不是数组类型' });
  assert.throws(() => kiv.geometryBufferLine('[', 'a'), (e) => e.message !== 'offset 必须是数字');
  assert.throws(() => kiv.geometryBufferLine('[]'), { message: 'geometryBufferLine(pointsJson, offset) 需要 2 个参数' });

  const square = '[[0,0],[1,0],[1,1],[0,1]]';
  assert.equal(kiv.geometryPointInPolygon('{"x":0.5,"y":0.5}', square), true);
  assert.equal(kiv.geometryPointInPolygon('[1, 0.5]', square), false);
  assert.equal(kiv.geometryPointInPolygon('[0.5, 0.5]', '[[0,0],[1,1]]'), false);
  // A bad point text fails before the polygon argument is read.
  assert.throws(() => kiv.geometryPointInPolygon('[', 7), (e) => e.message !== 'polygonJson 必须是字符串');
  assert.throws(() => kiv.geometryPointInPolygon('[0,0]', 7), { message: 'polygonJson 必须是字符串' });
  assert.throws(() => kiv.geometryPointInPolygon('[0,0]', '{}'), { message: '值不是数组类型' });
  assert.throws(() => kiv.geometryPointInPolygon('[0,0]'), {
    message: 'geometryPointInPolygon(pointJson, polygonJson) 需要 2 个参数',
  });
});

test('point in polygon: the unit square boundary rule', () => {
  const square = JSON.stringify([[0, 0], [1, 0], [1, 1], [0, 1]]);
  const cases = [
    [[0.5, 0.5], true],
    [[0, 0.5], true], // left edge
    [[0.5, 0], true], // bottom edge
    [[0, 0], true],
    [[1, 0.5], false], // right edge
    [[0.5, 1], false], // top edge
    [[1, 1], false],
    [[1, 0], false],
    [[0, 1], false],
    [[Number.MIN_VALUE, 1 - Number.EPSILON], true],
  ];
  for (const [point, inside] of cases) {
    assert.equal(kiv.geometryPointInPolygon(JSON.stringify(point), square), inside, `${point}`);
  }
});

test('point in polygon agrees with @turf/boolean-point-in-polygon off the boundary', withSeed(oracleSeed(2024), (t, seed) => {
  const random = generator(seed);
  let inside = 0;
  for (let round = 0; round < 60; round++) {
    const ring = starRing(random, 3 + Math.floor(random() * 20), 10, -5, 8);
    const polygon = { type: 'Polygon', coordinates: [[...ring, ring[0]]] };
    const ringJson = JSON.stringify(ring);
    for (let i = 0; i < 50; i++) {
      const point = [2 + random() * 16, -13 + random() * 16];
      const expected = booleanPointInPolygon(point, polygon);
      assert.equal(kiv.geometryPointInPolygon(JSON.stringify(point), ringJson), expected, `${point} in ${ringJson}`);
      inside += expected ? 1 : 0;
    }
  }
  assert.ok(inside > 300 && inside < 2700, `both answers occur (${inside} inside)`);
}));

test('polygonArea agrees with a shoelace in JavaScript', withSeed(oracleSeed(99), (t, seed) => {
  const shoelace = (ring) => {
    let s = 0;
    for (let i = 0; i < ring.length; i++) {
      const [xi, yi] = ring[i];
      const [xj, yj] = ring[(i + 1) % ring.length];
      s += xi * yj;
      s -= xj * yi;
    }
    return Math.abs(s * 0.5);
  };
  const random = generator(seed);
  for (let round = 0; round < 200; round++) {
    const ring = starRing(random, 3 + Math.floor(random() * 40), random() * 1e6, random() * 1e6, 1 + random() * 1e3);
    assert.equal(kiv.polygonArea(ring), shoelace(ring));
    assert.equal(kiv.polygonArea(ring.map(([x, y]) => ({ x, y }))), shoelace(ring));
  }
  // Orientation and a repeated closing vertex change nothing.
  assert.equal(kiv.polygonArea([[0, 0], [0, 2], [2, 2], [2, 0], [0, 0]]), 4);
}));

test('douglasPeucker: documented cases and tolerance edge values', () => {
  const pts = (list) => list.map(([x, y]) => ({ x, y }));
  assert.deepEqual(kiv.douglasPeucker([], 1), []);
  assert.deepEqual(kiv.douglasPeucker([[0, 0]], 1), pts([[0, 0]]));
  assert.deepEqual(kiv.douglasPeucker([[0, 0], [1, 0.1], [2, 0]], 0.2), pts([[0, 0], [2, 0]]));
  assert.deepEqual(kiv.douglasPeucker([[0, 0], [1, 0.1], [2, 0]], 0.05), pts([[0, 0], [1, 0.1], [2, 0]]));
  // First of equal maxima wins, then (2,1) lies ~0.447 from its chord.
  assert.deepEqual(kiv.douglasPeucker([[0, 0], [1, 1], [2, 1], [3, 0]], 0.5), pts([[0, 0], [1, 1], [3, 0]]));
  assert.deepEqual(kiv.douglasPeucker([[0, 0], [1, 0], [2, 0]], 0), pts([[0, 0], [2, 0]]));
  // A negative tolerance counts as 0 (it used to recurse without end).
  assert.deepEqual(kiv.douglasPeucker([[0, 0], [1, 0], [2, 0], [3, 1]], -1), pts([[0, 0], [2, 0], [3, 1]]));
  assert.deepEqual(kiv.douglasPeucker([[0, 0], [0, 0], [0, 0]], -Infinity), pts([[0, 0], [0, 0]]));
  // NaN keeps only the end points; the result objects are fresh {x, y}.
  const kept = kiv.douglasPeucker([{ x: 0, y: 0, id: 1 }, [5, 5], [9, 0, 3]], NaN);
  assert.deepEqual(kept, pts([[0, 0], [9, 0]]));
  assert.deepEqual(Object.keys(kept[0]), ['x', 'y']);
});

test('douglasPeucker keeps the points simplify-js (high quality) keeps', withSeed(oracleSeed(31337), (t, seed) => {
  const random = generator(seed);
  for (let round = 0; round < 120; round++) {
    const n = 3 + Math.floor(random() * 400);
    const points = [];
    let x = random() * 100;
    let y = random() * 100;
    for (let i = 0; i < n; i++) {
      x += random() * 4 - 1;
      y += random() * 4 - 2;
      points.push({ x, y });
    }
    const tolerance = [0.01, 0.3, 1, 3, 20][round % 5];
    const expected = simplify(points, tolerance, true).map(({ x, y }) => ({ x, y }));
    assert.deepEqual(kiv.douglasPeucker(points, tolerance), expected, `round ${round}, tolerance ${tolerance}`);
  }
}));

test('douglasPeucker survives a split depth of n - 2', () => {
  // A zigzag of shrinking amplitude: the farthest point from every chord is
  // the one after its start, so each split peels off one point and the
  // ranges nest 99,998 deep. Quadratic work: this takes seconds.
  const n = 100000;
  const zigzag = Array.from({ length: n }, (_, i) => [i, i % 2 === 0 ? n - i : i - n]);
  const kept = kiv.douglasPeucker(zigzag, 0.5);
  assert.equal(kept.length, n);
  assert.deepEqual(kept[n - 1], { x: n - 1, y: -1 });
});
