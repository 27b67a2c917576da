// VELORIN on the page as a person uses it, in headless Chromium: the instruction screen on the
// canvas in its colours, keys from the keyboard, the patched files against the Linux run, and Stop.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('path');
const h = require('./harness.cjs');
const p = require('./page.cjs');

p.openBrowser();
const { COLOURS, openPage, pageFolder, setFolder, cellsHave, ended } = p;

test('VELORIN on the canvas: the instruction screen in its colours, keys, the patched files', async () => {
  const tab = await openPage();
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  await tab.click('#start');
  await tab.click('#run');
  // The instruction screen is complete once the prompt, written after the
  // first play, stands in light blue.
  await tab.waitForFunction(() => {
    const canvas = document.getElementById('screen');
    if (canvas.width !== 720) return false;
    const d = canvas.getContext('2d').getImageData(34 * 9, 20 * 16, 10 * 9, 16).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] === 85 && d[i + 1] === 85 && d[i + 2] === 255) return true;
    return false;
  }, { timeout: 30000 });
  await tab.waitForFunction(() => document.activeElement === document.getElementById('screen'));
  const file = path.join(p.shots, 'velorin-instructions.png');
  const monitor = await tab.$('#screen');
  await monitor.screenshot({ path: file });
  const shot = h.pngRgba(file);
  // The screenshot scales the 720 x 400 cells to a 4:3 box: each place is
  // found by its share of the picture.
  const region = (top, left, rows, columns) => {
    const seen = new Set();
    const x0 = Math.floor(left / 80 * shot.width), x1 = Math.ceil((left + columns) / 80 * shot.width);
    const y0 = Math.floor(top / 25 * shot.height), y1 = Math.ceil((top + rows) / 25 * shot.height);
    for (let y = y0; y < y1; ++y) for (let x = x0; x < x1; ++x) {
      const o = (y * shot.width + x) * 4;
      seen.add(shot.rgba.subarray(o, o + 3).join(','));
    }
    return seen;
  };
  const places = [
    ['the title', COLOURS.red, 3, 34, 1, 13],
    ['the program line', COLOURS.green, 5, 27, 1, 25],
    ['the instructions', COLOURS.cyan, 12, 27, 1, 25],
    ['the minus key', COLOURS.yellow, 15, 22, 1, 1],
    ['the prompt', COLOURS.lightBlue, 20, 34, 1, 10],
    ['the copyright', COLOURS.magenta, 23, 27, 1, 25],
  ];
  for (const [what, colour, row, column, rows, columns] of places) {
    assert.ok(region(row, column, rows, columns).has(colour.join(',')), `${what} in ${colour} on the screenshot`);
    assert.ok(await cellsHave(tab, colour, row, column, columns) > 3 * columns, `${what} in ${colour} on the canvas`);
  }
  assert.ok(!region(0, 0, 2, 80).has(COLOURS.cyan.join(',')), 'the top rows are blank');

  // The prompt waits for a key: the first play is over, - replays slower,
  // x accepts and patches.
  await tab.waitForFunction(() => document.getElementById('report').textContent.includes('word 1732'),
    { timeout: 30000 });
  await tab.keyboard.press('Minus');
  await tab.waitForFunction(() => document.getElementById('report').textContent.includes('word 1782'),
    { timeout: 30000 });
  await tab.keyboard.press('KeyX');
  const status = await ended(tab);
  assert.match(status, /VELORIN ended with status 0/);
  assert.ok(await cellsHave(tab, COLOURS.yellow, 0, 0, 10) > 10, '"...fertig!" in yellow');
  const rows = await tab.evaluate(() => document.querySelectorAll('#play-report tbody tr').length);
  assert.equal(rows, 2, 'a report row for each play');
  assert.equal(await tab.evaluate(() => document.getElementById('download-row').hidden), false,
    'the changed files can be taken away');

  const linux = h.runOnLinux({ program: 'velorin', keys: '-x', files: h.demoSet(), sound: false, picture: false });
  const after = await pageFolder(tab);
  const demoNames = Object.keys(h.demoSet());
  for (const name of demoNames)
    assert.ok(Buffer.compare(after[name], linux.files[name]) === 0, `${name} as Linux patched it`);
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test('Stop ends VELORIN at its prompt as the end of the keys does, and a long play at once', async () => {
  const tab = await openPage();
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  await tab.click('#run');
  await tab.waitForFunction(() => window.Quorbo.waitingForKey(), { timeout: 30000 });
  // From the screen, Shift+Tab reaches Stop.
  await tab.waitForFunction(() => document.activeElement === document.getElementById('screen'));
  await tab.keyboard.down('Shift');
  await tab.keyboard.press('Tab');
  await tab.keyboard.up('Shift');
  assert.equal(await tab.evaluate(() => document.activeElement.id), 'stop', 'Shift+Tab from the screen is Stop');
  await tab.keyboard.press('Enter');
  assert.match(await ended(tab), /^VELORIN stopped: it ended with status 130, as by Ctrl-C\.$/);
  assert.match(await tab.evaluate(() => document.getElementById('stdout').textContent), /\^C/);
  assert.equal(await tab.evaluate(() => document.getElementById('download-row').hidden), true, 'nothing changed');

  // A sample of a minute and a half is not waited for once stopped.
  const long = Buffer.concat([Buffer.from([0xC4, 0x06]), Buffer.alloc(128 * 1024, 0x5A)]);
  await setFolder(tab, { 'LONG.$DT': long });
  await tab.select('#program', 'spkplay');
  await tab.select('#argument', 'LONG.$DT');
  await tab.click('#run');
  await tab.waitForFunction(() => document.getElementById('report').textContent === '' &&
    /running/.test(document.getElementById('status').textContent));
  await tab.keyboard.down('Shift');
  await tab.keyboard.press('Tab');
  await tab.keyboard.up('Shift');
  await tab.keyboard.press(' ');
  assert.match(await ended(tab), /^SPKPLAY stopped: it ended with status 0\.$/, 'stopped, not played');
  assert.match(await tab.evaluate(() => document.getElementById('report').textContent), /play LONG\.\$DT on at/);
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});
