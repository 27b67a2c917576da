// The folder exported as files people use: every sample as the WAV file the
// Linux SPKPLAY writes of it on the chosen PC, byte for byte, every picture
// as the PNG file the Linux PIXSHAU writes, byte for byte, in one zip with a
// progress bar; and in the file table a play button for each sample and a
// preview for each picture.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness.cjs');
const p = require('./page.cjs');

p.openBrowser();

test('the export: WAV files as Linux writes them, PNG pictures of the same pixels', async () => {
  const tab = await p.openPage();
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  await tab.select('#machine', '386');
  const got = await tab.evaluate(async () => {
    const steps = [];
    const { files, skipped } = await window.QuorboPage.exportFolder((done, all) => steps.push([done, all]));
    const b64 = (bytes) => {
      if (bytes.toBase64) return bytes.toBase64();
      let s = '';
      for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      return btoa(s);
    };
    return { files: Object.fromEntries(Object.entries(files).map(([k, v]) => [k, b64(v)])), skipped, steps };
  });
  const files = Object.fromEntries(Object.entries(got.files).map(([k, v]) => [k, Buffer.from(v, 'base64')]));
  const demo = h.demoSet();
  const pictures = fs.readdirSync(path.join(h.SITE, 'demo', 'pictures'));
  assert.deepEqual(Object.keys(files).sort(), [...Object.keys(demo).map((n) => n + '.wav'),
    ...pictures.map((n) => n + '.png')].sort(), 'a file for each sample and picture');
  assert.deepEqual(got.skipped, []);
  assert.equal(got.steps.length, Object.keys(files).length + 1, 'a step of progress for each file');
  assert.deepEqual(got.steps[got.steps.length - 1], [Object.keys(files).length, Object.keys(files).length]);

  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-export-'));
  for (const name of ['TT#1.$DT', 'EE#1.$DT', 'YS#17.$DT', 'JI#10.$MS']) {
    const linuxWav = path.join(dir, 'linux.wav');
    const r = require('child_process').spawnSync(path.join(h.BIN, 'spkplay'), [name], {
      cwd: path.join(h.SITE, 'demo', 'samples'),
      env: { PATH: '/usr/bin:/bin', QUORBO_MACHINE: '386', QUORBO_CLOCK: 'fast', QUORBO_SOUND: linuxWav,
        QUORBO_VIDEO: 'none' },
      input: '',
    });
    assert.equal(r.status, 0, r.stderr.toString());
    assert.ok(Buffer.compare(files[name + '.wav'], fs.readFileSync(linuxWav)) === 0, `${name}.wav as Linux writes it`);
  }
  for (const name of pictures) {
    const linux = h.runOnLinux({ program: 'pixshau', args: [name], files: { [name]: fs.readFileSync(path.join(h.SITE, 'demo', 'pictures', name)) },
      machine: '386', sound: false });
    const web = path.join(dir, name + '.png');
    fs.writeFileSync(web, files[name + '.png']);
    const seen = h.pngRgba(web);
    assert.deepEqual([seen.width, seen.height], [linux.frame.width, linux.frame.height], `${name}: its size`);
    assert.ok(Buffer.compare(seen.rgba, linux.frame.rgba) === 0, `${name}: the same pixels`);
    const file = h.runOnLinux({ program: 'pixshau', args: [name], files: { [name]: fs.readFileSync(path.join(h.SITE, 'demo', 'pictures', name)) },
      machine: '386', sound: false, env: { QUORBO_VIDEO: 'linux.png' } }).files['linux.png'];
    assert.ok(file && Buffer.compare(files[name + '.png'], file) === 0, `${name}.png as Linux writes it`);
  }
  fs.rmSync(dir, { recursive: true, force: true });

  // By the page's button: the progress bar while it works, the zip saved.
  await tab.click('#export');
  await tab.waitForFunction(() => !document.getElementById('export-box').hidden);
  await tab.waitForFunction(() => /^Exported /.test(document.getElementById('status').textContent), { timeout: 60000 });
  assert.equal(await tab.evaluate(() => document.getElementById('status').textContent),
    `Exported ${Object.keys(files).length} files.`);
  assert.equal(await tab.evaluate(() => document.activeElement.id), 'run', 'the focus on Run, not on the page');
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test('an export with nothing to export says so and saves nothing', async (t) => {
  const tab = await p.openPage();
  await tab.evaluate(() => {
    window.saved = [];
    HTMLAnchorElement.prototype.click = function () { window.saved.push(this.download); };
  });
  const cases = [
    ['a folder with neither sample nor picture', { 'README.TXT': Buffer.from('text'), 'GAME.EXE': Buffer.from('MZ') }],
    ['a folder with one text file in a folder', { 'DOC/READ.ME': Buffer.from('text') }],
  ];
  for (const [what, files] of cases) {
    await t.test(what, async () => {
      await p.setFolder(tab, files);
      await tab.evaluate(() => document.getElementById('export').click());
      assert.equal(await tab.evaluate(() => document.getElementById('status').textContent),
        'There is nothing to export: the folder holds no sample and no picture.');
      assert.deepEqual(await tab.evaluate(() => window.saved), [], 'no zip saved');
    });
  }
  await p.setFolder(tab, {});
  assert.equal(await tab.evaluate(() => document.getElementById('export').disabled), true, 'an empty folder: no export');
  await tab.close();
});

test('previews: hidden until made, a word for a picture that shows nothing, their URLs released', async () => {
  // The object URLs made and released, counted from the page's start.
  const tab = await p.openPage({ before: () => {
    window.urls = { made: new Set(), released: new Set() };
    const create = URL.createObjectURL;
    const revoke = URL.revokeObjectURL;
    URL.createObjectURL = (blob) => {
      const url = create(blob);
      window.urls.made.add(url);
      return url;
    };
    URL.revokeObjectURL = (url) => {
      window.urls.released.add(url);
      revoke(url);
    };
  } });
  const apfel = fs.readFileSync(path.join(h.SITE, 'demo', 'pictures', 'APFEL.PCX'));
  await p.setFolder(tab, { 'APFEL.PCX': apfel, 'BAD.PCX': Buffer.from('no picture at all') });
  const shownAtOnce = await tab.evaluate(() => [...document.querySelectorAll('#file-table img.preview')]
    .filter((img) => img.hidden && getComputedStyle(img).display !== 'none').length);
  assert.equal(shownAtOnce, 0, 'no broken image while a preview is not made');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table img.preview:not([hidden])').length === 1 &&
    document.querySelector('#file-table img.preview').complete &&
    [...document.querySelectorAll('#file-table td')].some((td) => td.textContent === 'shows nothing'),
  { timeout: 30000 });
  await tab.waitForFunction(() => window.urls.made.size === 1 && window.urls.released.size === 1);
  const row = await tab.evaluate(() => [...document.querySelectorAll('#file-table tr')]
    .find((r) => r.textContent.startsWith('BAD.PCX')).textContent);
  assert.match(row, /shows nothing$/);
  await tab.close();
});

test('a play button for each sample, a preview for each picture', async () => {
  const tab = await p.openPage();
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table img.preview:not([hidden])').length === 3,
    { timeout: 30000 });
  const preview = await tab.evaluate(() => {
    const img = document.querySelector('#file-table img.preview');
    return { alt: img.alt, width: img.naturalWidth, height: img.naturalHeight };
  });
  assert.match(preview.alt, /\.PCX, as PIXSHAU shows it$/);
  assert.ok(preview.width >= 320 && preview.height >= 200, 'the picture at its resolution');
  const play = await tab.$('#file-table button[aria-label="Play EE#1.$DT"]');
  assert.ok(play, 'a named play button');
  await play.click();
  assert.match(await p.ended(tab), /^SPKPLAY ended with status 0: played\.$/);
  assert.match(await tab.evaluate(() => document.getElementById('report').textContent), /play EE#1\.\$DT on at/);
  await tab.close();
});
