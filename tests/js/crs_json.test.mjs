// The geodesy functions that return JSON text: the GCJ-02 offset (against
// the npm package gcoord), the four-parameter fit and the accuracy grading.
import test from 'node:test';
import assert from 'node:assert/strict';
import gcoord from 'gcoord';
import { kiv } from './addon.mjs';

// gcoord shifts only inside this box and returns other points unchanged.
const inGcoordBox = (lat, lon) => lon >= 72.004 && lon <= 137.8347 && lat >= 0.8293 && lat <= 55.8271;

test('crsWgsToGcj matches gcoord inside its China box and shifts every point', () => {
  const text = kiv.crsWgsToGcj(39.9, 116.4);
  assert.equal(typeof text, 'string');
  assert.match(text, /^\{"lat":[-0-9.e+]+,"lon":[-0-9.e+]+\}$/);
  const beijing = JSON.parse(text);
  assert.ok(Math.abs(beijing.lat - 39.9014) < 5e-6 && Math.abs(beijing.lon - 116.40624) < 5e-6);

  let inside = 0;
  let worst = 0;
  for (let lat = 0.9; lat <= 55.8; lat += 0.7) {
    for (let lon = 72.1; lon <= 137.8; lon += 0.9) {
      assert.ok(inGcoordBox(lat, lon));
      const ours = JSON.parse(kiv.crsWgsToGcj(lat, lon));
      const [gLon, gLat] = gcoord.transform([lon, lat], gcoord.WGS84, gcoord.GCJ02);
      worst = Math.max(worst, Math.abs(ours.lat - gLat), Math.abs(ours.lon - gLon));
      inside++;
    }
  }
  assert.ok(inside > 5000);
  assert.ok(worst < 1e-9, `worst deviation from gcoord: ${worst}°`);

  // Outside gcoord's box it leaves points alone; we still shift them.
  for (const [lat, lon] of [[40.7, -74], [-33.9, 151.2], [60, 100], [0.5, 110]]) {
    assert.deepEqual(gcoord.transform([lon, lat], gcoord.WGS84, gcoord.GCJ02), [lon, lat]);
    const ours = JSON.parse(kiv.crsWgsToGcj(lat, lon));
    assert.ok(ours.lat !== lat && ours.lon !== lon, `${lat}, ${lon} not shifted`);
  }
});

test('crsWgsToGcj arguments: count, then lon before lat', () => {
  assert.throws(() => kiv.crsWgsToGcj(39.9), { message: 'crsWgsToGcj(lat, lon) 需要 2 个数字参数' });
  assert.throws(() => kiv.crsWgsToGcj('a', 'b'), { message: 'lon 必须是数字' });
  assert.throws(() => kiv.crsWgsToGcj('a', 116), { message: 'lat 必须是数字' });
  assert.equal(kiv.crsWgsToGcj(NaN, 116), '{"lat":null,"lon":null}');
});

// Local grid to map: rotate by 30°, scale by 2, shift (as the fit writes it:
// lon = dx + a x - b y, lat = dy + b x + a y).
const A = 2 * Math.cos(Math.PI / 6);
const B = 2 * Math.sin(Math.PI / 6);
const toMap = (x, y) => ({ wgsLon: 100.5 + A * x - B * y, wgsLat: 30.25 + B * x + A * y });
const pair = (pointId, x, y, extra = {}) => ({ pointId, ...toMap(x, y), localX: x, localY: y, ...extra });
const solve = (pairs) => JSON.parse(kiv.solveFourParamJson(JSON.stringify(pairs)));

test('solveFourParamJson: exact fits, member order, check points take part', () => {
  const text = kiv.solveFourParamJson(JSON.stringify([pair('A', 0, 0), pair('B', 10, 5)]));
  const fit = JSON.parse(text);
  assert.deepEqual(Object.keys(fit), ['dx', 'dy', 'a', 'b', 'rms', 'residuals']);
  assert.ok(Math.abs(fit.a - A) < 1e-12 && Math.abs(fit.b - B) < 1e-12);
  assert.ok(Math.abs(fit.dx - 100.5) < 1e-12 && Math.abs(fit.dy - 30.25) < 1e-12);
  assert.ok(fit.rms < 1e-12);
  assert.deepEqual(fit.residuals.map((r) => [r.pointId, Object.keys(r)]), [
    ['A', ['pointId', 'dx', 'dy']],
    ['B', ['pointId', 'dx', 'dy']],
  ]);

  // A disturbed check point moves the fit exactly as a control point would.
  const pairs = [pair('A', 0, 0), pair('B', 10, 0), pair('C', 0, 10), pair('D', 10, 10)];
  pairs[3].wgsLon += 0.5;
  const plain = solve(pairs);
  pairs[3].isCheck = true;
  assert.deepEqual(solve(pairs), plain);
  pairs[3].isCheck = 'yes'; // not the boolean true: read as false, no error
  assert.deepEqual(solve(pairs), plain);
  assert.ok(plain.rms > 0 && plain.residuals[3].dx > 0);
});

test('solveFourParamJson: defaults, kind errors and refusals', () => {
  // Missing members take their defaults; non-object elements are all-default points.
  const defaults = solve([{ localX: 1 }, { localY: 1, wgsLat: 2 }]);
  assert.deepEqual(defaults.residuals.map((r) => r.pointId), ['', '']);
  assert.ok(Math.abs(defaults.rms) < 1e-12);
  assert.throws(() => kiv.solveFourParamJson('[1, "x"]'), { message: '控制点局部坐标重合，无法解算四参数' });

  const cases = [
    ['[{"localX":1}]', '四参数解算至少需要 2 个控制点'],
    ['[{"localX":1},{"localX":1,"wgsLat":5}]', '控制点局部坐标重合，无法解算四参数'],
    ['[{"wgsLat":"30"},{"localX":1}]', '值不是数字类型'],
    ['[{"pointId":7},{"localX":1}]', '值不是字符串类型'],
    ['{"pairs":[]}', '值不是数组类型'],
  ];
  for (const [json, message] of cases) assert.throws(() => kiv.solveFourParamJson(json), { message }, json);
  assert.throws(() => kiv.solveFourParamJson(), { message: 'solveFourParamJson(pairsJson) 需要 1 个字符串参数' });
  assert.throws(() => kiv.solveFourParamJson([]), { message: 'pairsJson 必须是字符串' });
  assert.throws(() => kiv.solveFourParamJson('[{'));
});

test('crsCalculateAccuracyJson: grades, warnings and arguments', () => {
  const grade = (residuals) => kiv.crsCalculateAccuracyJson(JSON.stringify(residuals));
  assert.equal(grade([{ dx: 0.01, dy: 0 }]), '{"rms":0.01,"maxResidual":0.01,"grade":"excellent","warnings":[]}');
  assert.equal(grade([]), '{"rms":0,"maxResidual":0,"grade":"over_limit","warnings":["无控制点"]}');
  assert.equal(JSON.parse(grade([{ dx: 0.05 }])).grade, 'good');
  assert.deepEqual(JSON.parse(grade([{ dy: 0.1, note: 'x' }])).warnings, ['残差 RMS 超限，建议检查控制点质量']);
  assert.deepEqual(JSON.parse(grade([{}, {}, 'not an object', { dx: 1 }])), {
    rms: 0.5,
    maxResidual: 1,
    grade: 'over_limit',
    warnings: ['残差超限，需重新解算或检查数据源', '发现可能含粗差的点，残差超过平均值的 3 倍'],
  });
  assert.throws(() => grade([{ dx: '0.1' }]), { message: '值不是数字类型' });
  assert.throws(() => kiv.crsCalculateAccuracyJson('{}'), { message: '值不是数组类型' });
  assert.throws(() => kiv.crsCalculateAccuracyJson(), {
    message: 'crsCalculateAccuracyJson(residualsJson) 需要 1 个字符串参数',
  });
  assert.throws(() => kiv.crsCalculateAccuracyJson(1), { message: 'residualsJson 必须是字符串' });
});
