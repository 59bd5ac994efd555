// Earthwork volumes from JavaScript: the worked examples, the input reader
// and its messages, the refusals that keep the grid finite, analytic
// surfaces whose exact volumes are known, and a plain JavaScript grid walk
// as a bit-for-bit reference.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

const grid = (input) => JSON.parse(kiv.cubicGridJson(JSON.stringify(input)));
const section = (input) => JSON.parse(kiv.cubicSectionJson(JSON.stringify(input)));
const KEYS = ['method', 'fillVolumeM3', 'cutVolumeM3', 'totalVolumeM3', 'boundaryAreaM2', 'avgCutDepth', 'avgFillDepth'];
const SQUARE = [[0, 0], [10, 0], [10, 10], [0, 10]];

test('grid method: worked examples and defaults', () => {
  const r = grid({ boundary: SQUARE, gridSpacing: 5, originalElevations: [{ x: 0, y: 0, elev: 12 }], targetElev: 10 });
  assert.deepEqual(Object.keys(r), KEYS);
  assert.deepEqual(r, {
    method: 'grid', fillVolumeM3: 0, cutVolumeM3: 200, totalVolumeM3: 200, boundaryAreaM2: 100, avgCutDepth: 2, avgFillDepth: 0,
  });
  const flat = grid({ boundary: SQUARE, gridSpacing: 5, targetElev: 10 });
  assert.equal(flat.cutVolumeM3 + flat.fillVolumeM3 + flat.avgCutDepth + flat.avgFillDepth, 0);
  // No target, a null target and a text target all mean 0.
  for (const targetElev of [undefined, null, '12']) {
    const r0 = grid({ boundary: SQUARE, gridSpacing: 5, originalElevations: [{ x: 1, y: 1, elev: 3 }], targetElev });
    assert.equal(r0.cutVolumeM3, 300);
  }
  const zeros = { method: 'grid', fillVolumeM3: 0, cutVolumeM3: 0, totalVolumeM3: 0, boundaryAreaM2: 0, avgCutDepth: 0, avgFillDepth: 0 };
  assert.deepEqual(grid({ boundary: [] }), zeros);
  assert.deepEqual(grid({}), zeros);
  assert.deepEqual(JSON.parse(kiv.cubicGridJson('[1,2]')), zeros);
  // A ring whose shoelace sum cancels: the fill depth is not finite (null).
  const bowTie = grid({ boundary: [[0, 0], [2, 2], [2, 0], [0, 2]], gridSpacing: 0.5, originalElevations: [{ x: 0, y: 0, elev: -1 }] });
  assert.equal(bowTie.boundaryAreaM2, 0);
  assert.ok(bowTie.fillVolumeM3 > 0);
  assert.equal(bowTie.avgFillDepth, null);
  // An infinite spacing (1e400 parses as +Infinity) makes the one node
  // (minX, minY); its cell volume is not finite (null).
  const oneNode = JSON.parse(kiv.cubicGridJson('{"boundary":[[0,0],[10,0],[10,10]],"originalElevations":[{"x":0,"y":0,"elev":1}],"gridSpacing":1e400}'));
  assert.equal(oneNode.cutVolumeM3, null);
  assert.equal(oneNode.avgCutDepth, 1);
});

test('section method: worked examples', () => {
  const cut = section({ sections: [{ distance: 0, area: 5, elev: 12 }, { distance: 10, area: 15, elev: 8 }], targetElev: 10 });
  assert.deepEqual(Object.keys(cut), KEYS);
  assert.deepEqual(cut, {
    method: 'section', fillVolumeM3: 0, cutVolumeM3: 100, totalVolumeM3: 100, boundaryAreaM2: 10, avgCutDepth: 10, avgFillDepth: 0,
  });
  const fill = section({ sections: [{ distance: 0, area: 5, elev: 8 }, { distance: 10, area: 15, elev: 9 }], targetElev: 10 });
  assert.equal(fill.fillVolumeM3, 100);
  assert.equal(fill.avgFillDepth, 10);
  const single = section({ sections: [{ distance: 25, area: 3, elev: 1 }] });
  assert.equal(single.boundaryAreaM2, 25);
  assert.equal(single.totalVolumeM3 + single.avgCutDepth + single.avgFillDepth, 0);
  assert.equal(section({ targetElev: 'x' }).boundaryAreaM2, 0);
});

test('reader messages and usage texts', () => {
  const refusals = [
    [() => kiv.cubicGridJson(), 'cubicGridJson(inputJson) 需要 1 个字符串参数'],
    [() => kiv.cubicSectionJson(), 'cubicSectionJson(inputJson) 需要 1 个字符串参数'],
    [() => kiv.cubicGridJson({}), 'inputJson 必须是字符串'],
    [() => kiv.cubicGridJson('{"boundary":{}}'), '值不是数组类型'],
    [() => kiv.cubicGridJson('{"boundary":[5]}'), '值不是数组类型'],
    [() => kiv.cubicGridJson('{"boundary":[[1,"2"]]}'), '值不是数字类型'],
    // A vertex with one entry: the missing entry reads as null.
    [() => kiv.cubicGridJson('{"boundary":[[1]]}'), '值不是数字类型'],
    [() => kiv.cubicGridJson('{"boundary":[[]]}'), '值不是数字类型'],
    [() => kiv.cubicGridJson('{"gridSpacing":"1"}'), '值不是数字类型'],
    [() => kiv.cubicGridJson('{"originalElevations":{}}'), '值不是数组类型'],
    [() => kiv.cubicGridJson('{"originalElevations":[{"x":1,"y":2}]}'), '值不是数字类型'],
    [() => kiv.cubicGridJson('{"originalElevations":[7]}'), '值不是数字类型'],
    [() => kiv.cubicSectionJson('{"sections":[{"distance":1,"area":2}]}'), '值不是数字类型'],
    [() => kiv.cubicSectionJson('{"sections":[null]}'), '值不是数字类型'],
    [() => kiv.cubicSectionJson('{"sections":"x"}'), '值不是数组类型'],
  ];
  for (const [call, message] of refusals) assert.throws(call, { message });
  assert.throws(() => kiv.cubicGridJson('{'), (e) => e instanceof Error && e.message.length > 0);
});

test('grid spacings that would never end are refused', () => {
  const notPositive = 'gridSpacing 必须为正数';
  const tooMany = '网格节点过多，请增大 gridSpacing';
  const cases = [
    ['{"boundary":[[0,0],[10,0],[10,10]],"gridSpacing":0}', notPositive],
    ['{"boundary":[[0,0],[10,0],[10,10]],"gridSpacing":-1}', notPositive],
    ['{"boundary":[[0,0],[10,0],[10,10]],"gridSpacing":-1e400}', notPositive],
    ['{"boundary":[[1e6,1e6]],"gridSpacing":1e-300}', tooMany],
    ['{"boundary":[[-1e308,0],[1e308,0],[0,1]],"gridSpacing":1}', tooMany],
    ['{"boundary":[[0,0],[10,0],[10,10]],"gridSpacing":0.001}', tooMany],
  ];
  for (const [input, message] of cases) {
    const started = Date.now();
    assert.throws(() => kiv.cubicGridJson(input), { message }, input);
    assert.ok(Date.now() - started < 1000, `${input} answered at once`);
  }
});

// Known points at every node of the walk (coordinates grown by repeated
// addition, as the grid grows them), so each node takes the surface's own
// elevation.
function sampledSurface(surface, min, max, s) {
  const points = [];
  for (let x = min; x <= max; x += s) {
    for (let y = min; y <= max; y += s) points.push({ x, y, elev: surface(x, y) });
  }
  return points;
}

test('grid method converges to analytic volumes', () => {
  const surfaces = [
    // A plane tilted across the diagonal: 1000/6 above and below z = 10.
    { name: 'tilted plane', z: (x, y) => x + y, target: 10, cut: 1000 / 6, fill: 1000 / 6 },
    // A pyramid of height 6 over the square: 100 * 6 / 3 above z = 0.
    { name: 'pyramid', z: (x, y) => 6 * (1 - Math.max(Math.abs(x - 5), Math.abs(y - 5)) / 5), target: 0, cut: 200, fill: 0 },
    // The same cut at z = 3: a pyramid of base 5 x 5 and height 3 above,
    // 300 - 200 + 25 below.
    { name: 'pyramid at 3', z: (x, y) => 6 * (1 - Math.max(Math.abs(x - 5), Math.abs(y - 5)) / 5), target: 3, cut: 25, fill: 125 },
  ];
  for (const surface of surfaces) {
    let previous = Infinity;
    for (const s of [1, 0.5, 0.25, 0.125]) {
      const r = grid({ boundary: SQUARE, gridSpacing: s, originalElevations: sampledSurface(surface.z, 0, 10, s), targetElev: surface.target });
      const error = Math.abs(r.cutVolumeM3 - surface.cut) + Math.abs(r.fillVolumeM3 - surface.fill);
      // At least first order: halving the spacing halves the error or better
      // (the nodes are the cells' lower-left corners, a one-sided sum).
      assert.ok(error <= previous / 2 + 1e-9, `${surface.name}: error ${error} at spacing ${s} after ${previous}`);
      assert.ok(error <= 100 * s + 1e-9, `${surface.name}: error ${error} at spacing ${s}`);
      assert.equal(r.boundaryAreaM2, 100);
      assert.equal(r.avgFillDepth, r.fillVolumeM3 / 100);
      previous = error;
    }
    assert.ok(previous / (surface.cut + surface.fill) < 0.05, `${surface.name} within 5% at spacing 0.125`);
  }
});

// The grid method written out plainly: the walk, the crossing test, a scan
// for the nearest known point (first of equal distances), sums in walk order.
function referenceGrid({ boundary, gridSpacing: s, originalElevations: known, targetElev: t }) {
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  for (const [x, y] of boundary) {
    minX = Math.min(minX, x); maxX = Math.max(maxX, x);
    minY = Math.min(minY, y); maxY = Math.max(maxY, y);
  }
  const inside = (qx, qy) => {
    let c = false;
    for (let i = 0, j = boundary.length - 1; i < boundary.length; j = i++) {
      const [xi, yi] = boundary[i];
      const [xj, yj] = boundary[j];
      if ((yi > qy) !== (yj > qy) && (xj - xi) * (qy - yi) / (yj - yi) + xi > qx) c = !c;
    }
    return c;
  };
  let cut = 0, fill = 0, sumAbs = 0, cells = 0;
  let x = minX;
  do {
    let y = minY;
    do {
      if (inside(x, y)) {
        let best = Infinity, elev = t;
        for (const p of known) {
          const d = Math.sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
          if (d < best) { best = d; elev = p.elev; }
        }
        const diff = elev - t;
        sumAbs += Math.abs(diff);
        if (diff > 0) cut += diff * s * s; else fill += Math.abs(diff) * s * s;
        cells++;
      }
      y += s;
    } while (y <= maxY);
    x += s;
  } while (x <= maxX);
  return { cut, fill, avgCut: cells ? sumAbs / cells : 0 };
}

test('grid method matches a plain walk with a scan for the nearest point', withSeed(oracleSeed(5), (t, start) => {
  let seed = start;
  const random = () => ((seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0) / 4294967296);
  for (let round = 0; round < 25; round++) {
    const vertices = 3 + Math.floor(random() * 8);
    const boundary = Array.from({ length: vertices }, (_, i) => {
      const a = (2 * Math.PI * i) / vertices;
      const r = 5 + random() * 15;
      return [20 + r * Math.cos(a), 20 + r * Math.sin(a)];
    });
    // Integer and half-integer points put many nodes at equal distances.
    const known = Array.from({ length: 1 + Math.floor(random() * 300) }, () => ({
      x: Math.floor(random() * 90) / 2,
      y: Math.floor(random() * 90) / 2,
      elev: Math.floor(random() * 40),
    }));
    const input = { boundary, gridSpacing: [0.5, 1, 1.3, 0.7][round % 4], originalElevations: known, targetElev: 20 };
    const want = referenceGrid(input);
    const got = grid(input);
    assert.equal(got.cutVolumeM3, want.cut, `round ${round}`);
    assert.equal(got.fillVolumeM3, want.fill, `round ${round}`);
    assert.equal(got.avgCutDepth, want.avgCut, `round ${round}`);
  }
}));
