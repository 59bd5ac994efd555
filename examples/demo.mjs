// A short tour of the kernel at work. Run with `npm start`.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const kiv = require(process.env.KIV_ADDON ?? '../build/kiv_napi.node');

const info = kiv.kernelInfo();
console.log(`${info.addon} ${info.addonVersion} (${info.kernel}, ${info.cpp}), Node-API ${info.napiVersion}`);
console.log(`binding: ${kiv.binding}; ${info.apis.length} functions: ${info.apis.join(', ')}`);

// Geodesy: Gauss-Krüger on CGCS2000 (3° zone, central meridian 117° E) and back.
{
  const p = kiv.crsForward(39.9087, 116.3975, 117);
  const g = kiv.crsInverse(p.x, p.y, 117);
  console.log(`Tiananmen: x ${p.x.toFixed(3)} m, y ${p.y.toFixed(3)} m -> lat ${g.lat.toFixed(9)}, lon ${g.lon.toFixed(9)}`);
}
