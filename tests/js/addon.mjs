// Loads the built addon (and the foreign test addon) for the JS tests.
// KIV_ADDON / KIV_FOREIGN_ADDON / KIV_TOOL override the default build paths.
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const require = createRequire(import.meta.url);
export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const addonPath = process.env.KIV_ADDON ?? path.join(root, 'build/kiv_napi.node');
export const foreignPath = process.env.KIV_FOREIGN_ADDON ?? path.join(root, 'build/foreign_external.node');
export const toolPath = process.env.KIV_TOOL ?? path.join(root, 'build/kivtool');

export const kiv = require(addonPath);
export const foreign = require(foreignPath);
