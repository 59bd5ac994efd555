// Gauss-Krüger forward projection: the kernel's own loop (benchCrsForward),
// crsForward called from JavaScript, and the npm package proj4 doing the
// same transverse Mercator (CGCS2000 / GRS80, k 1, false easting 500000) in
// the same process. Run by hand after a build:
//   node bench/crs-vs-proj4.mjs [iterations]
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const kiv = require(process.env.KIV_ADDON ?? fileURLToPath(new URL('../build/kiv_napi.node', import.meta.url)));
const proj4 = require('proj4');

const N = Number(process.argv[2] ?? 2_000_000);
const CM = 117;
const LAT = 31.2;
const LON = 118.9;
const GK = `+proj=tmerc +lat_0=0 +lon_0=${CM} +k=1 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs`;
// proj4 runs the exact (Poder/Engsager) series by default; "+approx" selects
// the classic series that the kernel uses.
const toGaussKruger = proj4('EPSG:4326', GK);
const toGaussKrugerApprox = proj4('EPSG:4326', `${GK} +approx`);

// Each loop varies the latitude a little so nothing can be cached, and folds
// every result into a checksum that is printed.
function timeLoop(project) {
  let checksum = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < N; i++) checksum += project(LAT + (i & 1023) * 1e-6);
  const micros = Number(process.hrtime.bigint() - start) / 1000;
  return { microsPerCall: micros / N, checksum };
}

const viaKernel = (lat) => {
  const p = kiv.crsForward(lat, LON, CM);
  return p.x + p.y;
};
const viaProj4 = (lat) => {
  const [x, y] = toGaussKruger.forward([LON, lat]);
  return x + y;
};
const viaProj4Approx = (lat) => {
  const [x, y] = toGaussKrugerApprox.forward([LON, lat]);
  return x + y;
};

// Warm-up, so that both JavaScript loops run optimised code.
for (let i = 0; i < 3; i++) {
  timeLoop(viaKernel);
  timeLoop(viaProj4);
  timeLoop(viaProj4Approx);
  kiv.benchCrsForward(N, LAT, LON, CM);
}

const inner = kiv.benchCrsForward(N, LAT, LON, CM);
const js = timeLoop(viaKernel);
const peer = timeLoop(viaProj4);
const peerApprox = timeLoop(viaProj4Approx);
const a = kiv.crsForward(LAT, LON, CM);
const [bx, by] = toGaussKruger.forward([LON, LAT]);

console.log(`iterations per run: ${N}`);
console.log(`benchCrsForward (kernel loop)   ${(inner.microsPerCall * 1000).toFixed(1)} ns/call  checksum ${inner.checksum}`);
console.log(`crsForward from JavaScript      ${(js.microsPerCall * 1000).toFixed(1)} ns/call  checksum ${js.checksum}`);
console.log(`proj4 ${require('proj4/package.json').version} forward from JavaScript ${(peer.microsPerCall * 1000).toFixed(1)} ns/call  checksum ${peer.checksum}`);
console.log(`proj4 +approx forward from JavaScript ${(peerApprox.microsPerCall * 1000).toFixed(1)} ns/call  checksum ${peerApprox.checksum}`);
console.log(`crsForward / proj4 time ratio   ${(js.microsPerCall / peer.microsPerCall).toFixed(2)}`);
console.log(`same point, kernel minus proj4: dx ${(a.x - bx).toExponential(2)} m, dy ${(a.y - by).toExponential(2)} m`);
