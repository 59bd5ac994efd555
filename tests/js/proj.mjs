// PROJ's `cct` (Debian package proj-bin) as an independent reference: one
// process per batch, the points through stdin, four coordinates a line.
import { spawnSync } from 'node:child_process';

// `operation`: PROJ arguments such as ['+proj=tmerc', '+lon_0=117'], with
// '-I' in front for the inverse. Angles are degrees on both sides.
export function cct(operation, rows, decimals = 12) {
  const input = rows.map((r) => [...r, 0, 0, 0].slice(0, 4).join(' ')).join('\n') + '\n';
  const run = spawnSync('cct', ['-d', String(decimals), ...operation], { input, encoding: 'utf8' });
  if (run.error || run.status !== 0) {
    throw new Error(`cct failed (is proj-bin installed?): ${run.error?.message ?? run.stderr}`);
  }
  const out = run.stdout.trim().split('\n').map((line) => line.trim().split(/\s+/).map(Number));
  if (out.length !== rows.length) throw new Error(`cct returned ${out.length} rows for ${rows.length}`);
  return out;
}

// CGCS2000 Gauss-Krüger as PROJ writes it (exact transverse Mercator, GRS80
// being CGCS2000's ellipsoid).
export const gaussKruger = (cm) => ['+proj=tmerc', '+k=1', '+x_0=500000', '+ellps=GRS80', `+lon_0=${cm}`];
