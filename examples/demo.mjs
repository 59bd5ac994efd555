// A short tour of the kernel at work. Run with `npm start`.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const kiv = require(process.env.KIV_ADDON ?? '../build/kiv_napi.node');

const info = kiv.kernelInfo();
console.log(`${info.addon} ${info.addonVersion} (${info.kernel}, ${info.cpp}), Node-API ${info.napiVersion}`);
console.log(`binding: ${kiv.binding}; ${info.apis.length} functions: ${info.apis.join(', ')}`);

// Plane geometry and earthwork: a site boundary in metres.
const site = [[0, 0], [40, 0], [40, 25], [0, 25]];
console.log(`site area ${kiv.polygonArea(site)} m², diagonal ${kiv.geometryDistance(0, 0, 40, 25).toFixed(2)} m, ` +
  `bearing ${kiv.geometryBearing(0, 0, 40, 25).toFixed(1)}°`);
const track = Array.from({ length: 200 }, (_, i) => [i, Math.sin(i / 10) * 5]);
console.log(`a 200-point track simplified at 0.5 m keeps ${kiv.douglasPeucker(track, 0.5).length} points`);
const ground = [];
for (let x = 0; x <= 40; x += 5) for (let y = 0; y <= 25; y += 5) ground.push({ x, y, elev: 100 + x / 10 });
const volumes = JSON.parse(kiv.cubicGridJson(JSON.stringify({
  boundary: site, gridSpacing: 1, originalElevations: ground, targetElev: 102,
})));
console.log(`levelling the site to 102 m: cut ${volumes.cutVolumeM3} m³, fill ${volumes.fillVolumeM3} m³`);
