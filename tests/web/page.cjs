// What the page's tests share: a browser of the test file's own, the page
// opened in it, its folder read and set, the canvas's text cells looked at,
// and the end of a run awaited.
'use strict';

const test = require('node:test');
const fs = require('fs');
const path = require('path');
const h = require('./harness.cjs');

// The text mode's colours (VGA defaults), as 8-bit components.
const COLOURS = {
  red: [170, 0, 0], green: [0, 170, 0], cyan: [0, 170, 170], magenta: [170, 0, 170],
  lightBlue: [85, 85, 255], yellow: [255, 255, 85], black: [0, 0, 0],
};

// The screenshots stay for a person to look at.
const shots = process.env.QUORBO_SCREENSHOTS || path.join(h.KIT, 'build-web', 'test-screens');
fs.mkdirSync(shots, { recursive: true });

const site = { server: null, browser: null };
function openBrowser() {
  test.before(async () => {
    site.server = await h.serve(h.SITE);
    // Sound may start without a gesture here; the page still asks for one.
    site.browser = await h.launch(['--autoplay-policy=no-user-gesture-required']);
  });
  test.after(async () => {
    if (site.browser) await site.browser.close();
    if (site.server) site.server.close();
  });
  return site;
}

// The page in a new tab; `before`, a function, runs in the page before its
// own scripts (to take a browser's feature away).
async function openPage({ before } = {}) {
  const tab = await site.browser.newPage();
  await tab.setViewport({ width: 1100, height: 1500 });
  tab.pageErrors = [];
  tab.on('pageerror', (e) => tab.pageErrors.push(String(e)));
  if (before) await tab.evaluateOnNewDocument(before);
  await tab.goto(site.server.url + 'index.html', { waitUntil: 'load' });
  await tab.waitForFunction(() => window.Quorbo && window.QuorboPage);
  await tab.evaluate(() => window.Quorbo.ready);
  return tab;
}

// The files of the page's folder, as bytes.
async function pageFolder(tab) {
  const encoded = await tab.evaluate(() => {
    const out = {};
    for (const [name, bytes] of window.QuorboPage.folder()) {
      if (bytes.toBase64) {
        out[name] = bytes.toBase64();
        continue;
      }
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      out[name] = btoa(text);
    }
    return out;
  });
  return Object.fromEntries(Object.entries(encoded).map(([k, v]) => [k, Buffer.from(v, 'base64')]));
}

async function setFolder(tab, files) {
  const encoded = Object.fromEntries(Object.entries(files).map(([k, v]) => [k, Buffer.from(v).toString('base64')]));
  await tab.evaluate((e) => {
    const bytes = (v) => (Uint8Array.fromBase64 ? Uint8Array.fromBase64(v) : Uint8Array.from(atob(v), (c) => c.charCodeAt(0)));
    const files = new Map(Object.entries(e).map(([k, v]) => [k, bytes(v)]));
    window.QuorboPage.setFolder(files);
  }, encoded);
}

// How many pixels of the canvas's text cells (rows and columns from 0) have
// `colour`.
function cellsHave(tab, colour, row, column, count) {
  return tab.evaluate((c, r, col, n) => {
    const canvas = document.getElementById('screen');
    if (canvas.width !== 720) return 0;
    const data = canvas.getContext('2d').getImageData(col * 9, r * 16, n * 9, 16).data;
    let hits = 0;
    for (let i = 0; i < data.length; i += 4)
      if (data[i] === c[0] && data[i + 1] === c[1] && data[i + 2] === c[2]) ++hits;
    return hits;
  }, colour, row, column, count);
}

async function ended(tab) {
  await tab.waitForFunction(() => /ended with status|failed/.test(document.getElementById('status').textContent),
    { timeout: 60000 });
  return tab.evaluate(() => document.getElementById('status').textContent);
}

module.exports = { COLOURS, shots, openBrowser, openPage, pageFolder, setFolder, cellsHave, ended };
