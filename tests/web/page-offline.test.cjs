// The page once visited works without the network: its service worker
// keeps the site, so that after the server has gone a reload still brings
// up the page and runs a program; and Chromium finds it installable.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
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

    const cdp = await tab.createCDPSession();
    const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'Chromium finds nothing against installing it');
    const manifest = await cdp.send('Page.getAppManifest');
    assert.deepEqual(manifest.errors, [], 'the manifest parses');

    // The server goes (a page switched offline would still reach it through
    // the worker's own fetches), then the page comes back from the store.
    await server.stop();
    const gone = await tab.evaluate(() => fetch('/nothing-here').then((r) => r.status, () => 'failed'));
    assert.equal(gone, 'failed', 'the network is gone');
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
