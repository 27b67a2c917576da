// VELORIN through Quorbo.run against the Linux program: keys from a pipe, a folder that lacks
// files, a COMSPEC that names no program.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.cjs');
const c = require('./compare.cjs');
const path = require('path');
const site = c.openBrowser();
const { compare, demo } = c;

const { smallSet, sameSound } = c;

test('VELORIN with keys from a pipe patches as on Linux', async (t) => {
  const cases = [
    ['-x', demo],
    ['+x', demo],
    ['-x', demo, 'xt'],
    ['+ x', () => smallSet(), '486'],
    ['--+ x', () => smallSet()],
    ['++++', () => smallSet()], // the keys end: Ctrl-C, nothing patched
    ['\x1b', () => smallSet()],
    ['-\x03', () => smallSet()],
    ['', () => smallSet()],
    ['\x00\x48-x', () => smallSet()],
    [' \r', () => smallSet((i) => (i * 4099) & 0xFFFF)],
    ['-'.repeat(6) + 'q', () => smallSet((i) => 0xFFF0 + (i % 16))],
  ];
  for (const [keys, files, machine = 'at'] of cases) {
    await t.test(`${JSON.stringify(keys)} on ${machine}`, async () => {
      const { web, linux } = await compare(`velorin ${JSON.stringify(keys)} on ${machine}`,
        { program: 'velorin', keys, files: files(), machine });
      const replays = [...keys].filter((k) => '-+ '.includes(k)).length;
      assert.equal(web.children.length, linux.children.length, 'as many plays');
      assert.ok(web.children.length >= Math.min(1, replays), 'the sample was played');
      web.children.forEach((child, i) => {
        assert.equal(child.program, 'QUORBO$');
        assert.deepEqual(child.args, ['TT#1.$DT']);
        assert.equal(child.status, 0);
        sameSound(child.sound, linux.children[i].sound, `play ${i + 1}`);
      });
    });
  }
});

test("VELORIN's own messages on a folder that lacks files", async (t) => {
  const noTest = smallSet();
  delete noTest['TT#1.$DT'];
  const noPatch = smallSet();
  delete noPatch['JI#7.$MS'];
  for (const [what, files, keys] of [['no TT#1.$DT', noTest, 'x'], ['no JI#7.$MS', noPatch, '-x'],
    ['no files at all', {}, '-x']]) {
    await t.test(what, async () => {
      const { web } = await compare(what, { program: 'velorin', keys, files });
      assert.match(web.stdout.toString('latin1'), /Es fehlt die Datei/);
      assert.equal(web.hints.length, 1, 'one English line for the page');
      assert.match(web.hints[0], /^the file \S+ is missing here/);
    });
  }
});

test('VELORIN with a COMSPEC that names no program: runtime error 76', async () => {
  const programPath = path.join(h.BIN, 'velorin');
  const { web } = await compare('bad COMSPEC', {
    program: 'velorin', keys: 'x', files: smallSet(), env: { COMSPEC: 'C:\\NOWHERE\\CMD.COM' }, programPath,
  });
  assert.equal(web.status, 76);
  assert.ok(web.files['ERRORINF.$$$'], 'ERRORINF.$$$ written');
});

test("VELORIN's own sound and its players' with keys given and a fast clock: the same bytes every run, and Linux's", async () => {
  const options = { program: 'velorin', keys: '-x', files: demo(), env: { QUORBO_SOUND: 'out.wav' } };
  const runs = [];
  for (let i = 0; i < 2; ++i) runs.push(await h.runInBrowser(site.tab, { sound: 'capture', ...options }));
  const linux = h.runOnLinux(options);
  for (const name of ['out.wav', 'out.1.wav', 'out.2.wav']) {
    assert.ok(runs[0].files[name] && linux.files[name], `${name} is written`);
    assert.equal(Buffer.compare(runs[0].files[name], runs[1].files[name]), 0, `${name}: the same on both runs`);
    assert.equal(Buffer.compare(runs[0].files[name], linux.files[name]), 0, `${name}: as on Linux`);
  }
});
