// The page once visited works without the network: its service worker
// keeps the site, so that after the server has gone a reload still brings
// up the page and runs a program; Chromium finds it installable; and opened
// as a file, with no server at all, it runs the programs too.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const http = require('http');
const path = require('path');
const h = require('./harness.cjs');

test('installable, and after the server has gone the page reloads and runs SPKPLAY', async () => {
  const server = await h.serve(h.SITE);
  const browser = await h.launch();
  try {
    const tab = await browser.newPage();
    tab.pageErrors = [];
    tab.on('pageerror', (e) => tab.pageErrors.push(String(e)));
    await tab.goto(server.url + 'index.html', { waitUntil: 'load' });
    // The worker takes over once it has stored the whole site.
    await tab.waitForFunction(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      return !!(registration && registration.active && registration.active.state === 'activated' &&
        navigator.serviceWorker.controller);
    }, { timeout: 60000, polling: 200 });

    // Installability is CDP's question, which Chromium alone answers.
    if (h.ENGINE === 'chromium') {
      const cdp = await tab.createCDPSession();
      const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, [], 'Chromium finds nothing against installing it');
      const manifest = await cdp.send('Page.getAppManifest');
      assert.deepEqual(manifest.errors, [], 'the manifest parses');
    }

    // The server goes (a page switched offline would still reach it through
    // the worker's own fetches), then the page comes back from the store.
    await server.stop();
    const gone = await new Promise((resolve) => {
      http.get(server.url + 'nothing-here', () => resolve('answered')).on('error', () => resolve('failed'));
    });
    assert.equal(gone, 'failed', 'the server is gone');
    await tab.reload({ waitUntil: 'load' });
    await tab.waitForFunction(() => window.Quorbo && window.QuorboPage && window.Quorbo.ready);
    await tab.evaluate(() => window.Quorbo.ready);
    const run = await tab.evaluate(async () => {
      const index = await (await fetch('demo/index.json')).json();
      const name = index.samples.find((n) => n === 'TT#1.$DT');
      const bytes = new Uint8Array(await (await fetch('demo/samples/' + encodeURIComponent(name))).arrayBuffer());
      const r = await window.Quorbo.run({ program: 'spkplay', args: [name], files: { [name]: bytes },
        keys: '', sound: 'capture' });
      return { status: r.status, samples: r.sound ? r.sound.length : 0, report: r.report };
    });
    assert.equal(run.status, 0);
    assert.ok(run.samples > 48000, 'a second of sound and more');
    assert.match(run.report[0], /play TT#1\.\$DT on at: word 1732/);
    // And the page itself, by its buttons.
    await tab.click('#demo-set');
    await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
    assert.deepEqual(tab.pageErrors, []);
  } finally {
    await browser.close();
    server.close();
  }
});

test('opened as a file, the page runs the programs on the demo set', async () => {
  const browser = await h.launch();
  try {
    const tab = await browser.newPage();
    tab.pageErrors = [];
    tab.on('pageerror', (e) => tab.pageErrors.push(String(e)));
    // Nothing is asked of the network that a file cannot give.
    tab.consoleErrors = [];
    tab.on('console', (m) => { if (m.type() === 'error') tab.consoleErrors.push(m.text()); });
    // How often the kit is set up: once, from one copy of its scripts.
    await tab.evaluateOnNewDocument(() => {
      let kit;
      window.kitsSet = 0;
      Object.defineProperty(window, 'Quorbo', { configurable: true, get: () => kit, set: (v) => {
        kit = v;
        window.kitsSet++;
      } });
    });
    await tab.goto('file://' + path.join(h.SITE, 'index.html'), { waitUntil: 'load' });
    await tab.waitForFunction(() => window.Quorbo && window.QuorboPage && window.Quorbo.ready);
    await tab.evaluate(() => window.Quorbo.ready);
    await tab.click('#demo-set');
    await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
    await tab.select('#program', 'spkplay');
    await tab.click('#run');
    await tab.waitForFunction(() => /ended with status|failed/.test(document.getElementById('status').textContent),
      { timeout: 60000 });
    assert.equal(await tab.evaluate(() => document.getElementById('status').textContent),
      'SPKPLAY ended with status 0: played.');
    // The picture as Linux shows it.
    const name = 'APFEL.PCX';
    const bytes = fs.readFileSync(path.join(h.SITE, 'demo', 'pictures', name));
    const web = await h.runInBrowser(tab, { program: 'pixshau', args: [name], files: { [name]: bytes }, keys: '',
      sound: 'none' });
    const linux = h.runOnLinux({ program: 'pixshau', args: [name], files: { [name]: bytes }, sound: false });
    assert.equal(web.status, 0);
    assert.ok(Buffer.compare(web.frame.rgba, linux.frame.rgba) === 0, 'the same pixels');
    assert.equal(await tab.evaluate(() => window.kitsSet), 1, 'the kit set up once');
    assert.deepEqual(tab.pageErrors, []);
    assert.deepEqual(tab.consoleErrors, [], 'no load refused');
  } finally {
    await browser.close();
  }
});
