// The page on a narrow screen (400 CSS px): the text screen legible (cells
// at least 6 px wide, the screen scrolling sideways in its own frame, and
// its text at 12 px or more), no two controls overlapping, and no sideways
// scroll of the page.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const h = require('./harness.cjs');
const p = require('./page.cjs');

p.openBrowser();

function overlap(a, b) {
  const w = Math.min(a.right, b.right) - Math.max(a.left, b.left);
  const h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
  return w > 0.5 && h > 0.5;
}

test('VELORIN at 400 px: legible, nothing overlapping, no sideways scroll', async () => {
  const tab = await p.openPage();
  await tab.setViewport({ width: 400, height: 800 });
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  await tab.evaluate(() => { document.getElementById('mksample-panel').open = true; });
  await tab.click('#run');
  await tab.waitForFunction(() => window.Quorbo.waitingForKey() &&
    document.getElementById('screen-text').textContent.includes('Ihre Wahl'), { timeout: 30000 });
  const m = await tab.evaluate(() => {
    const screen = document.getElementById('screen');
    const text = document.getElementById('screen-text');
    const controls = [...document.querySelectorAll('button, select, input, summary, canvas')]
      .filter((e) => e.getClientRects().length && getComputedStyle(e).visibility !== 'hidden' &&
        !e.closest('.file-list'))
      .map((e) => {
        const r = e.getBoundingClientRect();
        return { what: e.id || e.tagName + ':' + e.textContent.trim().slice(0, 20), left: r.left, right: r.right,
          top: r.top + window.scrollY, bottom: r.bottom + window.scrollY };
      });
    const rows = [...document.querySelectorAll('#file-table tbody tr')].slice(0, 3).map((row) => {
      const r = row.getBoundingClientRect();
      return { left: r.left, right: r.right };
    });
    return {
      pageWidth: document.scrollingElement.scrollWidth,
      cell: screen.getBoundingClientRect().width / 80,
      textSize: parseFloat(getComputedStyle(text).fontSize),
      textShown: text.getBoundingClientRect().width > 100,
      controls, rows,
    };
  });
  assert.ok(m.pageWidth <= 400, `the page is ${m.pageWidth} px wide`);
  assert.ok(m.cell >= 6, `a text cell is ${m.cell.toFixed(2)} px wide`);
  assert.ok(m.textShown && m.textSize >= 12, `the screen's text is shown at ${m.textSize} px`);
  assert.ok(m.controls.length >= 12, `the controls are measured (${m.controls.length})`);
  for (let i = 0; i < m.controls.length; ++i)
    for (let j = i + 1; j < m.controls.length; ++j)
      assert.ok(!overlap(m.controls[i], m.controls[j]), `${m.controls[i].what} overlaps ${m.controls[j].what}`);
  for (const row of m.rows) assert.ok(row.right <= 400, 'the file table fits');
  await tab.screenshot({ path: path.join(p.shots, 'page-400.png'), fullPage: true });
  await tab.keyboard.press('Escape');
  assert.match(await p.ended(tab), /VELORIN ended with status/);
  await tab.close();
});

test('a picture at 400 px is scaled to the width, not cut', async () => {
  const tab = await p.openPage();
  await tab.setViewport({ width: 400, height: 800 });
  const apfel = fs.readFileSync(path.join(h.SITE, 'demo', 'pictures', 'APFEL.PCX'));
  await p.setFolder(tab, { 'APFEL.PCX': apfel });
  await tab.select('#program', 'pixshau');
  await tab.click('#run');
  assert.match(await p.ended(tab), /^PIXSHAU ended with status 0: shown\.$/);
  const m = await tab.evaluate(() => {
    const monitor = document.getElementById('monitor');
    const screen = document.getElementById('screen').getBoundingClientRect();
    const frame = monitor.getBoundingClientRect();
    return { scroll: monitor.scrollWidth - monitor.clientWidth, left: screen.left, right: screen.right,
      frameLeft: frame.left, frameRight: frame.right, pageWidth: document.scrollingElement.scrollWidth };
  });
  assert.equal(m.scroll, 0, 'no sideways scroll in its frame');
  assert.ok(m.left >= m.frameLeft && m.right <= m.frameRight, `the whole picture in its frame: ${JSON.stringify(m)}`);
  assert.ok(m.pageWidth <= 400);
  await tab.close();
});
