// menuTemplateJson: the worked texts, the language choice, the compact form
// (JSON.stringify of the parsed text gives it back) and the refusals.
import test from 'node:test';
import assert from 'node:assert/strict';
import { kiv } from './addon.mjs';

const EN_START = '[{"label":"File","submenu":[{"label":"New Project","accelerator":"CmdOrCtrl+N"},' +
  '{"label":"Export Map Screenshot","accelerator":"CmdOrCtrl+Shift+S"},{"type":"separator"},' +
  '{"label":"Quit","role":"quit"}]},';
const EN_END = ',{"label":"Help","submenu":[{"label":"About Kiv Atlas","role":"about"}]}]';
const ZH_START = '[{"label":"文件","submenu":[{"label":"新建项目","accelerator":"CmdOrCtrl+N"},' +
  '{"label":"导出地图截图","accelerator":"CmdOrCtrl+Shift+S"},{"type":"separator"},{"label":"退出","role":"quit"}]},';
const ZH_END = ',{"label":"帮助","submenu":[{"label":"关于 Kiv澄野","role":"about"}]}]';

test('English and Chinese templates, compact, with the documented shape', () => {
  const en = kiv.menuTemplateJson('en');
  assert.ok(en.startsWith(EN_START) && en.endsWith(EN_END), en);
  const zh = kiv.menuTemplateJson('zh');
  assert.ok(zh.startsWith(ZH_START) && zh.endsWith(ZH_END), zh);
  for (const text of [en, zh]) {
    const menus = JSON.parse(text);
    assert.equal(JSON.stringify(menus), text, 'no blank or line feed outside strings');
    assert.deepEqual(menus.map((m) => m.submenu.length), [4, 7, 9, 3, 1]);
    for (const m of menus) assert.deepEqual(Object.keys(m), ['label', 'submenu']);
    const items = menus.flatMap((m) => m.submenu);
    assert.equal(items.filter((i) => i.type === 'separator').length, 4);
    for (const i of items.filter((x) => x.type)) assert.deepEqual(Object.keys(i), ['type']);
    assert.deepEqual(menus[2].submenu.at(-1).role, 'togglefullscreen');
  }
  assert.deepEqual(JSON.parse(zh)[2].submenu.at(-1), { label: '切换全屏', role: 'togglefullscreen' });
});

test('only "en" selects English; a second argument is ignored', () => {
  const zh = kiv.menuTemplateJson('zh');
  for (const language of ['EN', 'en ', 'en-US', '', 'En', '\u0000en']) assert.equal(kiv.menuTemplateJson(language), zh);
  assert.equal(kiv.menuTemplateJson('en', 'zh'), kiv.menuTemplateJson('en'));
});

test('refusals', () => {
  assert.throws(() => kiv.menuTemplateJson(), { message: 'menuTemplateJson(language) 需要 1 个字符串参数' });
  for (const bad of [1, null, undefined, {}, ['en']]) {
    assert.throws(() => kiv.menuTemplateJson(bad), { message: 'language 必须是字符串' });
  }
});
