// The offline package checksum computed from its rule with node:crypto,
// independently of the kernel: every file under the folder except *.tmp,
// ordered by the bytes of its relative path written with "\" between
// components, contents concatenated. `separator` "/" gives the plain byte
// order, to show that the order matters.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export function independentChecksum(folder, separator = '\\') {
  const rels = fs.readdirSync(folder, { recursive: true })
    .filter((rel) => fs.statSync(path.join(folder, rel)).isFile() && !rel.endsWith('.tmp'));
  rels.sort((a, b) => Buffer.compare(Buffer.from(a.split(path.sep).join(separator)),
    Buffer.from(b.split(path.sep).join(separator))));
  const hash = crypto.createHash('sha256');
  for (const rel of rels) hash.update(fs.readFileSync(path.join(folder, rel)));
  return hash.digest('hex');
}
