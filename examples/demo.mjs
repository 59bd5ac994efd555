// A short tour of the kernel at work. Run with `npm start`.
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const kiv = require(process.env.KIV_ADDON ?? '../build/kiv_napi.node');

const info = kiv.kernelInfo();
console.log(`${info.addon} ${info.addonVersion} (${info.kernel}, ${info.cpp}), Node-API ${info.napiVersion}`);
console.log(`binding: ${kiv.binding}; ${info.apis.length} functions: ${info.apis.join(', ')}`);
