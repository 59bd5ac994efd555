// Generated KML and GPX files for the oracle tests, limited to what the
// kernel's tag scanners read and other readers read alike: a default
// namespace and no prefixed element names; CDATA and entities in names,
// descriptions and times, never in coordinates; self-closing elements;
// apostrophe-quoted attributes; no MultiGeometry and no inner rings. Every
// segment and line has at least two positions, every text is trimmed.
//
// Each generator takes a mulberry32 random function and returns file text.

// [as written in the file, as read]
const TEXTS = [
  ['plain', 'plain'],
  ['孔 1', '孔 1'],
  ['a &amp; b', 'a & b'],
  ['<![CDATA[x<y & z]]>', 'x<y & z'],
  ['&#x4e2d;&#25991;', '中文'],
  ['&lt;t&gt; &quot;q&quot; &apos;s&apos;', '<t> "q" \'s\''],
  ['R&amp;D<![CDATA[ & ]]>2', 'R&D & 2'],
];
// togeojson reads only the CDATA section of a description that mixes one
// with other text; descriptions are chosen from the others.
const DESCRIPTIONS = TEXTS.filter(([written]) => !(written.includes('CDATA') && !written.startsWith('<![CDATA[')));
const TIMES = ['2024-05-01T08:00:00Z', '2024&#45;05-01T08:00:01Z', '<![CDATA[2024-05-01T08:00:02Z]]>', '2024-05-01T08:00:03.250Z'];

const pick = (random, list) => list[random() % list.length];
const chance = (random, percent) => random() % 100 < percent;
// A coordinate with 0 to 9 decimals inside [-limit, limit].
function coordinate(random, limit) {
  const value = ((random() / 2 ** 32) * 2 - 1) * limit;
  return Number(value.toFixed(random() % 10));
}
const quoted = (random, name, value) => {
  const q = chance(random, 30) ? "'" : '"';
  const eq = chance(random, 20) ? ' = ' : '=';
  return `${name}${eq}${q}${value}${q}`;
};

function latLonAttributes(random) {
  const lat = quoted(random, 'lat', coordinate(random, 89));
  const lon = quoted(random, 'lon', coordinate(random, 179));
  return chance(random, 30) ? `${lon} ${lat}` : `${lat} ${lon}`;
}

export function gpxCorpus(random) {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>',
    '<gpx version="1.1" creator="oracle" xmlns="http://www.topografix.com/GPX/1/1">'];
  const waypoints = 1 + (random() % 3);
  for (let i = 0; i < waypoints; i += 1) {
    parts.push(chance(random, 50) ? `<wpt ${latLonAttributes(random)}/>`
      : `<wpt ${latLonAttributes(random)}><name>${pick(random, TEXTS)[0]}</name></wpt>`);
  }
  const tracks = 1 + (random() % 3);
  for (let t = 0; t < tracks; t += 1) {
    parts.push(`<trk><name>${pick(random, TEXTS)[0]}</name>`);
    const segments = 1 + (random() % 3);
    for (let s = 0; s < segments; s += 1) {
      parts.push('<trkseg>');
      const timed = chance(random, 50);
      const points = 2 + (random() % 4);
      for (let p = 0; p < points; p += 1) {
        const children = [];
        if (chance(random, 60)) children.push(`<ele>${coordinate(random, 3000)}</ele>`);
        if (timed) children.push(`<time>${pick(random, TIMES)}</time>`);
        if (chance(random, 40)) children.push(`<name>${pick(random, TEXTS)[0]}</name>`);
        parts.push(children.length === 0 && chance(random, 50) ? `<trkpt ${latLonAttributes(random)}/>`
          : `<trkpt ${latLonAttributes(random)}>${children.join('')}</trkpt>`);
      }
      parts.push('</trkseg>');
    }
    parts.push('</trk>');
  }
  parts.push('</gpx>');
  return parts.join('\n');
}

function tuple(random, withAltitude) {
  const t = `${coordinate(random, 179)},${coordinate(random, 89)}`;
  return withAltitude ? `${t},${coordinate(random, 3000)}` : t;
}

function geometry(random) {
  const withAltitude = chance(random, 40);
  const kind = random() % 3;
  if (kind === 0) return `<Point><coordinates>${tuple(random, withAltitude)}</coordinates></Point>`;
  // togeojson keeps rings of four positions or more.
  const count = (kind === 2 ? 3 : 2) + (random() % 4);
  const positions = Array.from({ length: count }, () => tuple(random, withAltitude));
  const text = (list) => `\n        ${list.join(chance(random, 50) ? ' ' : '\n        ')}\n      `;
  if (kind === 1) return `<LineString><tessellate>1</tessellate><coordinates>${text(positions)}</coordinates></LineString>`;
  positions.push(positions[0]);
  return `<Polygon><outerBoundaryIs><LinearRing><coordinates>${text(positions)}</coordinates></LinearRing></outerBoundaryIs></Polygon>`;
}

export function kmlCorpus(random) {
  const parts = ['<?xml version="1.0" encoding="UTF-8"?>', '<kml xmlns="http://www.opengis.net/kml/2.2">',
    '<Document><name>corpus</name><open>1</open>'];
  const placemarks = 2 + (random() % 6);
  for (let i = 0; i < placemarks; i += 1) {
    const id = chance(random, 30) ? ` id='pm${i}'` : '';
    const description = chance(random, 50) ? `<description>${pick(random, DESCRIPTIONS)[0]}</description>` : '';
    parts.push(`<Placemark${id}><name>${pick(random, TEXTS)[0]}</name>${description}<visibility>1</visibility>` +
      `<Snippet maxLines='0'/>${geometry(random)}</Placemark>`);
  }
  parts.push('</Document>', '</kml>');
  return parts.join('\n');
}
