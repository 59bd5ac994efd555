// privacySanitizeJson: argument errors, a corpus of secrets that must vanish
// from the whole output (the removal list included) beside survey data that
// must come out byte for byte, and the linear e-mail check against Node's
// RegExp running the rule's own pattern.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';
import { oracleSeed, withSeed } from './seeded_random.mjs';

const sanitize = (value) => JSON.parse(kiv.privacySanitizeJson(JSON.stringify(value)));

test('argument errors', () => {
  assert.throws(() => kiv.privacySanitizeJson(), { message: 'privacySanitizeJson(jsonText) 需要 1 个字符串参数' });
  assert.throws(() => kiv.privacySanitizeJson(42), { message: 'jsonText 必须是字符串' });
  assert.throws(() => kiv.privacySanitizeJson(''));
  assert.equal(kiv.privacySanitizeJson('"13800000000"'), '{"clean":false,"removed":["$:phone"]}');
});

const SECRETS = {
  mobiles: ['13800138000', '15912345678', '19987654321'],
  ids: ['11010519491231002X', '440301199001011234', '32010619851212001x'],
  emails: ['zhang.san@example.com', 'li_si+survey@mail.example.cn', 'secret.agent@example.com'],
  keys: ['sk-live-9f8e7d6c5b4a', 'AKIAIOSFODNN7EXAMPLE'],
  passwords: ['hunter2-Survey!', 'P@ss-Word-2024'],
  bearer: ['eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.c2lnbmF0dXJl'],
  basic: ['dXNlcjpwYXNzd29yZA=='],
  pem: ['MIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7'],
};

const SENSITIVE_NAMES = ['password', 'passwd', 'pwd', 'token', 'accessToken', 'cookie', 'secret', 'apiKey',
  'api_key', 'api-key', 'API KEY', 'privateKey', 'private_key', 'private-key', 'authorization', 'credential',
  'X-Api-Key', 'db_password'];

function mustVanishDocument() {
  const doc = { keyed: {}, texts: [], numbers: [], asKeys: {} };
  for (const m of SECRETS.mobiles) {
    doc.texts.push(m, `联系电话${m}，请勿外传`, `call ${m} now`);
    doc.numbers.push(Number(m));
    doc.asKeys[m] = 'contact';
  }
  for (const id of SECRETS.ids) {
    doc.texts.push(id, `身份证 ${id}`);
    if (/^\d+$/.test(id)) doc.numbers.push(Number(id));
    doc.asKeys[id] = { name: 'owner' };
  }
  for (const e of SECRETS.emails) {
    doc.texts.push(e, `mail to <${e}>`);
    doc.asKeys[e] = 1;
  }
  SENSITIVE_NAMES.forEach((name, i) => {
    doc.keyed[name] = SECRETS.keys[i % 2];
    doc.keyed[`nested_${i}`] = { [name]: SECRETS.passwords[i % 2] };
  });
  doc.texts.push(`api_key=${SECRETS.keys[0]}`, `password: ${SECRETS.passwords[0]}`,
    `Authorization: Bearer ${SECRETS.bearer[0]}`, `bearer ${SECRETS.bearer[0]}`,
    `Authorization: Basic ${SECRETS.basic[0]}`,
    `-----BEGIN PRIVATE KEY-----\n${SECRETS.pem[0]}\n-----END PRIVATE KEY-----`,
    `-----BEGIN RSA PRIVATE KEY-----\n${SECRETS.pem[0]}\n-----END RSA PRIVATE KEY-----`);
  doc.headers = { Authorization: `Basic ${SECRETS.basic[0]}` };
  doc.texts.push('30.123456,120.654321');
  return doc;
}

function survey() {
  return {
    project: '城东地块勘察 2024', date: '2024-05-17', crs: 'CGCS2000 / 3-degree GK zone 39',
    holes: Array.from({ length: 50 }, (_, i) => ({
      code: `ZK-${i + 1}`, x: 500123.456 + i, y: 3401234.5678 - i, lon: 116.397512 + i / 1e4, lat: 39.908741,
      depth: 35.5 + i / 10, note: '粉质黏土，可塑', water: i % 3 === 0 ? null : 2.35, done: i % 2 === 0,
    })),
    summary: '共布设钻孔 50 个，最大孔深 40.4 m。'.repeat(3),
  };
}

test('secrets vanish from the whole output; survey data comes out byte for byte', () => {
  const out = kiv.privacySanitizeJson(JSON.stringify({ data: survey(), leak: mustVanishDocument() }));
  const all = Object.values(SECRETS).flat();
  for (const secret of all) assert.ok(!out.includes(secret), `leaked ${secret}`);
  // The 18-digit IDs as JSON numbers print differently from their texts.
  for (const id of SECRETS.ids) {
    if (/^\d+$/.test(id)) assert.ok(!out.includes(String(Number(id))), `leaked ${Number(id)}`);
  }
  const result = JSON.parse(out);
  assert.equal(result.clean, false);
  assert.deepEqual(result.value.data, survey());
  assert.deepEqual(result.value.leak.texts, []);
  assert.deepEqual(result.value.leak.numbers, []);
  assert.deepEqual(result.value.leak.asKeys, {});
  assert.ok(result.removed.includes('$.leak.asKeys.*:email'));

  const clean = JSON.stringify(survey());
  assert.equal(kiv.privacySanitizeJson(clean), `{"clean":true,"value":${clean},"removed":[]}`);
});

test('the linear e-mail check agrees with the pattern run by RegExp', withSeed(oracleSeed(20240517), (t, start) => {
  const email = /[A-Za-z0-9_.+-]+@[A-Za-z0-9_-]+\.[A-Za-z0-9_.]+/;
  const alphabet = ['a', '1', '_', '.', '+', '-', '@', ' '];
  let seed = start;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32);
  let matches = 0;
  for (let i = 0; i < 20000; i++) {
    const length = 1 + Math.floor(random() * 10);
    const text = Array.from({ length }, () => alphabet[Math.floor(random() * alphabet.length)]).join('');
    const expected = email.test(text);
    matches += expected;
    assert.deepEqual(sanitize(text).removed, expected ? ['$:email'] : [], JSON.stringify(text));
  }
  assert.ok(matches > 100, `only ${matches} texts held an address`);
}));

test('"credential" is a key word only: texts about credentials stay, the rule after it names the secret', () => {
  assert.equal(kiv.privacySanitizeJson('"No credentials required for this site"'),
    '{"clean":true,"value":"No credentials required for this site","removed":[]}');
  assert.equal(kiv.privacySanitizeJson('"credential 13800000000"'), '{"clean":false,"removed":["$:phone"]}');
  assert.equal(kiv.privacySanitizeJson('{"credential":"x"}'), '{"clean":false,"value":{},"removed":["$.credential"]}');
});

test('a secret held in a sensitive key never comes back in the removal list', () => {
  assert.equal(kiv.privacySanitizeJson('{"headers":{"password: hunter2":true}}'),
    '{"clean":false,"value":{"headers":{}},"removed":["$.headers.*:credential"]}');
  assert.equal(kiv.privacySanitizeJson(JSON.stringify({ 'api_key=sk-live-9f86': 1,
    'Authorization: Basic dXNlcjpwYXNz': 2 })), '{"clean":false,"value":{},"removed":["$.*:credential","$.*:credential"]}');
  assert.equal(kiv.privacySanitizeJson('{"password":1,"user_token":2}'),
    '{"clean":false,"value":{},"removed":["$.password","$.user_token"]}');
  // Every sensitive name of the corpus, joined to a secret the way headers,
  // query strings and config lines join them.
  const secrets = Object.values(SECRETS).flat();
  for (const name of SENSITIVE_NAMES) {
    for (const join of [': ', '=', ' ', ':', '\t', ' = ', '/']) {
      for (const secret of secrets) {
        const key = `${name}${join}${secret}`;
        const out = kiv.privacySanitizeJson(JSON.stringify({ h: { [key]: 'x' } }));
        assert.ok(!out.includes(secret), `${JSON.stringify(key)} gave ${out}`);
        assert.deepEqual(JSON.parse(out).value, { h: {} }, key);
      }
    }
  }
});
