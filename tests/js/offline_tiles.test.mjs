// The four offline tile functions over registry files and package folders
// made here: listing, reading tiles as base64, deleting and validating, the
// package checksum against one computed here with node:crypto, the tile
// bound in the checksum (a 1 TiB sparse tile is validated in
// tests/js/bounded_reads.test.mjs), and records whose folder is missing,
// kept through downloads and deletions.
import test from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { kiv, addonPath, toolPath } from './addon.mjs';
import { scratchDir } from './db_scratch.mjs';
import { independentChecksum } from './tile_checksum.mjs';
import { scratchDirForAChildWithoutRoot } from './give_up_root.mjs';

// A package folder named by its id under `dir`, with the given files
// (relative path -> bytes), and its registry record.
function makePackage(dir, id, files = {}, extra = {}) {
  const folder = path.join(dir, id);
  fs.mkdirSync(folder, { recursive: true });
  for (const [rel, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(folder, rel)), { recursive: true });
    fs.writeFileSync(path.join(folder, rel), bytes);
  }
  return {
    id, name: `pkg ${id}`, sourceId: 'osm', bounds: { minLon: 1, minLat: 2, maxLon: 3, maxLat: 4 },
    minZoom: 1, maxZoom: 10, tileCount: Object.keys(files).length, sizeBytes: 0, createdAt: 't', filePath: folder,
    ...extra,
  };
}

function writeRegistry(dir, records) {
  const file = path.join(dir, 'registry.json');
  fs.writeFileSync(file, JSON.stringify(records, null, 2));
  return file;
}

const MiB = 2 ** 20;

// Every byte value, the PNG signature first.
const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  Buffer.from(Array.from({ length: 256 }, (_, i) => 255 - i)), Buffer.from([0x00, 0xff, 0x22, 0x5c])]);

test('a missing registry lists nothing; a listing shows the record form only', () => {
  const dir = scratchDir();
  assert.equal(kiv.offlineListJson(path.join(dir, 'none.json')), '[]');
  const file = writeRegistry(dir, [
    { ...makePackage(dir, 'a'), unknown: [1, { x: null }], minZoom: '3' },
    { id: 'no-folder', filePath: path.join(dir, 'missing') },
    makePackage(dir, 'b', {}, { checksum: '' }),
  ]);
  const listed = JSON.parse(kiv.offlineListJson(file));
  assert.deepEqual(listed.map((p) => p.id), ['a', 'b']);
  assert.deepEqual(Object.keys(listed[0]), ['id', 'name', 'sourceId', 'bounds', 'minZoom', 'maxZoom', 'tileCount',
    'sizeBytes', 'createdAt', 'filePath']);
  assert.equal(listed[0].minZoom, 0);
  assert.equal(listed[1].checksum, '');
});

test('a tile reads back byte for byte as base64; bad coordinates give null', () => {
  const dir = scratchDir();
  const file = writeRegistry(dir, [makePackage(dir, 'p', { '1/0/0.png': PNG, '10/5/7.png': 'z10', '3/1/2.png': '' },
    { minZoom: 1, maxZoom: 10 })]);
  const read = (z, x, y, id = 'p') => JSON.parse(kiv.offlineReadJson(file, id, z, x, y));
  const tile = read(1, 0, 0);
  assert.deepEqual(Object.keys(tile), ['data', 'contentType', 'encoding']);
  assert.equal(tile.contentType, 'image/png');
  assert.equal(tile.encoding, 'base64');
  assert.ok(Buffer.from(tile.data, 'base64').equals(PNG));
  assert.equal(tile.data, PNG.toString('base64'));
  assert.equal(Buffer.from(read(10, 5, 7).data, 'base64').toString(), 'z10');  // z = maxZoom
  assert.equal(read(3, 1, 2).data, '');
  for (const [z, x, y] of [[2.5, 0, 0], [1, -1, 0], [1, 0, 0.5], [11, 0, 0], [0, 0, 0], [NaN, 0, 0],
    [1, Infinity, 0], [1, 1, 0], [1, 0, 1e300]]) {
    assert.equal(kiv.offlineReadJson(file, 'p', z, x, y), null, `${z}/${x}/${y}`);
  }
  assert.equal(kiv.offlineReadJson(file, 'other', 1, 0, 0), null);
  // A folder or a FIFO at a tile's path is no tile.
  fs.mkdirSync(path.join(dir, 'p/2/0/0.png'), { recursive: true });
  assert.equal(kiv.offlineReadJson(file, 'p', 2, 0, 0), null);
  execFileSync('mkfifo', [path.join(dir, 'p/2/0/1.png')]);
  assert.equal(kiv.offlineReadJson(file, 'p', 2, 0, 1), null);
});

test('argument errors: usage texts and the order in which arguments are read', () => {
  assert.throws(() => kiv.offlineListJson(), { message: 'offlineListJson(registryPath) 需要 1 个字符串参数' });
  assert.throws(() => kiv.offlineReadJson('r', 'p', 1, 2),
    { message: 'offlineReadJson(registryPath, packageId, z, x, y) 需要 5 个参数' });
  assert.throws(() => kiv.offlineDeleteJson('r'), { message: 'offlineDeleteJson(registryPath, packageId) 需要 2 个参数' });
  assert.throws(() => kiv.offlineValidateJson('r'),
    { message: 'offlineValidateJson(registryPath, packageId) 需要 2 个参数' });
  assert.throws(() => kiv.offlineReadJson('r', 5, 'z', 'x', 'y'), { message: 'y 必须是数字' });
  assert.throws(() => kiv.offlineReadJson('r', 5, 'z', 'x', 1), { message: 'x 必须是数字' });
  assert.throws(() => kiv.offlineReadJson('r', 5, 1, 1, 1), { message: 'packageId 必须是字符串' });
  assert.throws(() => kiv.offlineReadJson(1, 5, 'z', 'x', 'y'), { message: 'registryPath 必须是字符串' });
  assert.throws(() => kiv.offlineDeleteJson(null, 1), { message: 'registryPath 必须是字符串' });
  assert.throws(() => kiv.offlineValidateJson('r', {}), { message: 'packageId 必须是字符串' });
});

test('delete: unknown ids leave the registry untouched; a listed package goes with its folder', () => {
  const dir = scratchDir();
  const file = writeRegistry(dir, [makePackage(dir, 'keep', { '1/0/0.png': 'k' }),
    makePackage(dir, 'drop', { '1/0/0.png': 'd' }), { id: 'unlisted', filePath: path.join(dir, 'missing') }]);
  const before = fs.readFileSync(file, 'utf8');
  assert.equal(kiv.offlineDeleteJson(file, 'nope'), false);
  assert.equal(kiv.offlineDeleteJson(file, 'unlisted'), false);
  assert.equal(fs.readFileSync(file, 'utf8'), before);

  assert.equal(kiv.offlineDeleteJson(file, 'drop'), true);
  assert.equal(fs.existsSync(path.join(dir, 'drop')), false);
  assert.equal(fs.existsSync(path.join(dir, 'keep', '1/0/0.png')), true);
  assert.equal(kiv.offlineDeleteJson(file, 'drop'), false);
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')).map((r) => r.id), ['keep', 'unlisted']);
  assert.equal(kiv.offlineDeleteJson(file, 'keep'), true);
  assert.deepEqual(JSON.parse(fs.readFileSync(file, 'utf8')), [{ id: 'unlisted', filePath: path.join(dir, 'missing') }]);
});

test('delete refuses a folder that is not plainly the package\'s own, and changes nothing', () => {
  const dir = scratchDir();
  const precious = path.join(dir, 'precious');
  fs.mkdirSync(precious);
  fs.writeFileSync(path.join(precious, 'sentinel'), 'keep me');
  fs.symlinkSync(precious, path.join(dir, 'linked'));
  const cases = [
    ['pkg1', precious],                         // last component is not the id
    ['precious', `${precious}/`],               // not lexically normal
    ['precious', `${dir}/./precious`],
    ['linked', path.join(dir, 'linked')],       // a link, not a real folder
    ['rel', 'precious'],                        // not absolute (relative to cwd)
  ];
  for (const [id, folder] of cases) {
    const file = writeRegistry(dir, [{ id, filePath: folder }]);
    const before = fs.readFileSync(file, 'utf8');
    const cwd = process.cwd();
    process.chdir(dir);
    try {
      assert.throws(() => kiv.offlineDeleteJson(file, id), { message: `拒绝删除瓦片包目录: ${folder}` }, folder);
    } finally {
      process.chdir(cwd);
    }
    assert.equal(fs.readFileSync(file, 'utf8'), before);
    assert.equal(fs.readFileSync(path.join(precious, 'sentinel'), 'utf8'), 'keep me');
  }
});

// A process folder of /proc is a real folder that no one can remove, so the
// removal runs (and fails on every entry) without touching anything.
test('delete keeps the record of a folder that survives the removal', { skip: !fs.existsSync(`/proc/${process.pid}`) }, () => {
  const dir = scratchDir();
  const id = String(process.pid);
  const folder = `/proc/${id}`;
  const file = writeRegistry(dir, [{ id, filePath: folder }]);
  const before = fs.readFileSync(file, 'utf8');
  assert.throws(() => kiv.offlineDeleteJson(file, id), { message: `无法删除瓦片目录: ${folder}` });
  assert.equal(fs.readFileSync(file, 'utf8'), before);
  assert.deepEqual(JSON.parse(kiv.offlineListJson(file)).map((p) => p.id), [id]);
});

test('the checksum follows the backslash order, skips .tmp files, and validates', () => {
  const dir = scratchDir();
  const files = { '1/0/3.png': 'one-three', '1/0/30.png': 'one-thirty', '10/0/3.png': 'ten-three',
    '10/1/0.png': 'ten-one', '1/0/0.png.tmp': 'leftover', '2/a.tmp': 'x' };
  const record = makePackage(dir, 'sum', files);
  const expected = independentChecksum(record.filePath);
  // The order matters: a plain byte sort of "/" paths gives another digest.
  assert.notEqual(independentChecksum(record.filePath, '/'), expected);

  const file = writeRegistry(dir, [record, { ...makePackage(dir, 'stored', files), checksum: expected }]);
  assert.deepEqual(JSON.parse(kiv.offlineValidateJson(file, 'sum')), { valid: false, expected: '', actual: expected });
  assert.deepEqual(JSON.parse(kiv.offlineValidateJson(file, 'stored')), { valid: true, expected, actual: expected });
  assert.deepEqual(JSON.parse(kiv.offlineValidateJson(file, 'nope')), { valid: false, expected: '' });

  // A stray file changes the sum; a link to a folder of the package (its
  // own folder among them) is not entered: the walk ends and sums each file
  // once, under its own path.
  fs.symlinkSync('.', path.join(dir, 'stored', 'self'));
  fs.symlinkSync(path.join(dir, 'stored', '10'), path.join(dir, 'stored', '1', 'up'));
  assert.equal(JSON.parse(kiv.offlineValidateJson(file, 'stored')).valid, true);
  fs.writeFileSync(path.join(dir, 'stored', 'note.txt'), 'n');
  assert.equal(JSON.parse(kiv.offlineValidateJson(file, 'stored')).valid, false);

  // An empty package sums no bytes.
  const emptyFile = writeRegistry(dir, [makePackage(dir, 'empty', { 'x.tmp': 'x' })]);
  assert.equal(JSON.parse(kiv.offlineValidateJson(emptyFile, 'empty')).actual,
    crypto.createHash('sha256').digest('hex'));
});

test('validate refuses a FIFO and a link leading out of the package', () => {
  const dir = scratchDir();
  fs.writeFileSync(path.join(dir, 'outside'), 'secret');
  const record = makePackage(dir, 'p', { '1/0/0.png': 'a' });
  const file = writeRegistry(dir, [record]);
  const link = path.join(record.filePath, '1', '0', '1.png');
  fs.symlinkSync(path.join(dir, 'outside'), link);
  assert.throws(() => kiv.offlineValidateJson(file, 'p'), { message: `无法读取文件: ${link}` });
  assert.equal(kiv.offlineReadJson(file, 'p', 1, 0, 1), null);
  fs.unlinkSync(link);
  const fifo = path.join(record.filePath, 'pipe');
  execFileSync('mkfifo', [fifo]);
  assert.throws(() => kiv.offlineValidateJson(file, 'p'), { message: `无法读取文件: ${fifo}` });
});

// The checksum reads each file with the package-file bound, 64 MiB: a file
// of exactly 64 MiB is summed, one byte more is unreadable, as a tile is.
// Sparse files, so nothing is written to disk.
test('validate sums a file of 64 MiB and refuses one of 64 MiB and a byte', () => {
  const dir = scratchDir();
  const record = makePackage(dir, 'p', { '1/0/0.png': PNG, '1/0/1.png': '', '1/0/2.png': 'after' });
  const file = writeRegistry(dir, [record]);
  const large = path.join(record.filePath, '1/0/1.png');
  fs.truncateSync(large, 64 * MiB);
  assert.deepEqual(JSON.parse(kiv.offlineValidateJson(file, 'p')),
    { valid: false, expected: '', actual: independentChecksum(record.filePath) });
  fs.truncateSync(large, 64 * MiB + 1);
  assert.throws(() => kiv.offlineValidateJson(file, 'p'), { message: `无法读取文件: ${large}` });
});

// A package on a drive that is not plugged in. Node's JSON writer gives the
// record's lines as they stand in a registry written with an indent of 2.
test('a record whose folder is missing survives a download and deletions byte for byte', () => {
  const dir = scratchDir();
  const away = { id: 'away', name: '移动硬盘上的包', filePath: path.join(dir, 'drive', 'away'), minZoom: 'z',
    extra: { kept: [1.5, null, true, {}, []] } };
  const file = writeRegistry(dir, [makePackage(dir, 'a'), away, makePackage(dir, 'b')]);
  const awayLines = JSON.stringify(away, null, 2).replace(/^/gm, '  ');
  assert.ok(fs.readFileSync(file, 'utf8').includes(awayLines));
  const idsInFile = () => JSON.parse(fs.readFileSync(file, 'utf8')).map((r) => r.id);

  assert.deepEqual(JSON.parse(kiv.offlineListJson(file)).map((p) => p.id), ['a', 'b']);
  assert.equal(kiv.offlineReadJson(file, 'away', 1, 0, 0), null);
  assert.deepEqual(JSON.parse(kiv.offlineValidateJson(file, 'away')), { valid: false, expected: '' });
  assert.equal(kiv.offlineDeleteJson(file, 'away'), false);

  // A one-tile download (zoom 0) from a folder of source tiles.
  const tiles = path.join(dir, 'source');
  fs.mkdirSync(path.join(tiles, '0', '0'), { recursive: true });
  fs.writeFileSync(path.join(tiles, '0', '0', '0.png'), PNG);
  const run = spawnSync(toolPath, ['tile-download', file, path.join(dir, 'out'), tiles, 'osm', '0', '0',
    '116.39', '39.9', '116.41', '39.91'], { encoding: 'utf8', timeout: 30000 });
  assert.equal(run.status, 0, run.stderr);
  const made = JSON.parse(run.stdout).id;
  assert.deepEqual(idsInFile(), ['a', 'b', made, 'away']);
  assert.ok(fs.readFileSync(file, 'utf8').includes(awayLines));

  assert.equal(kiv.offlineDeleteJson(file, 'a'), true);
  assert.equal(kiv.offlineDeleteJson(file, made), true);
  assert.deepEqual(idsInFile(), ['b', 'away']);
  assert.ok(fs.readFileSync(file, 'utf8').includes(awayLines));

  // The drive is back.
  fs.mkdirSync(away.filePath, { recursive: true });
  const listed = JSON.parse(kiv.offlineListJson(file));
  assert.deepEqual(listed.map((p) => p.id), ['b', 'away']);
  assert.equal(listed[1].name, away.name);
});

// File permissions do not hold for root, so a child process gives them up
// (as nobody) after loading the addon, then reads a tile it may not open,
// in a folder it can reach.
test('a tile file that cannot be opened raises the read error', (t) => {
  const { dir, skip } = scratchDirForAChildWithoutRoot();
  if (skip) return t.skip(skip);
  const record = makePackage(dir, 'p', { '1/0/0.png': PNG, '1/0/1.png': 'locked' });
  const file = writeRegistry(dir, [record]);
  for (const folder of [dir, record.filePath, path.join(record.filePath, '1'), path.join(record.filePath, '1/0')]) {
    fs.chmodSync(folder, 0o755);
  }
  fs.chmodSync(file, 0o644);
  fs.chmodSync(path.join(record.filePath, '1/0/0.png'), 0o644);
  const locked = path.join(record.filePath, '1/0/1.png');
  fs.chmodSync(locked, 0);
  const child = `
    import { kiv } from ${JSON.stringify(new URL('./addon.mjs', import.meta.url).href)};
    import { giveUpRoot } from ${JSON.stringify(new URL('./give_up_root.mjs', import.meta.url).href)};
    const registry = process.argv[1];
    giveUpRoot();
    const seen = { readable: JSON.parse(kiv.offlineReadJson(registry, 'p', 1, 0, 0)).contentType };
    try { seen.locked = kiv.offlineReadJson(registry, 'p', 1, 0, 1); } catch (e) { seen.error = e.message; }
    console.log(JSON.stringify(seen));`;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', child, file],
    { encoding: 'utf8', timeout: 20000, env: { ...process.env, KIV_ADDON: addonPath } });
  assert.equal(run.status, 0, run.stderr);
  assert.deepEqual(JSON.parse(run.stdout), { readable: 'image/png', error: `无法读取文件: ${locked}` });
});
