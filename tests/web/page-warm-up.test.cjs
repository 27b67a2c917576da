// The page's rehearsal while it is idle (a silent render in a worker, then a
// few bytes' run on the page): it leaves no trace on the page, in the folder
// or in the sound, and the runs after it, or one that ends it early, give
// the Linux program's sound sample for sample.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.cjs');
const { sameSound } = require('./compare.cjs');

// A sample of `bytes` bytes with runs of equal bits a few samples long.
function sample(bytes, word) {
  const file = Buffer.alloc(bytes + 2);
  file.writeUInt16LE(word, 0);
  let seed = 11, level = 0, left = 0;
  for (let i = 2; i < file.length; ++i) {
    let byte = 0;
    for (let bit = 0; bit < 8; ++bit) {
      if (left-- <= 0) {
        level ^= 1;
        seed = (seed * 1103515245 + 12345) >>> 0;
        left = 1 + (seed >>> 29);
      }
      byte = (byte << 1) | level;
    }
    file[i] = byte;
  }
  return file;
}

// `use(tab)` on a fresh page in a fresh browser, once the page is ready (or
// as soon as its script is there, `early`).
async function withPage(use, { early = false, before = null } = {}) {
  const server = await h.serve(h.SITE);
  const browser = await h.launch();
  try {
    const tab = await browser.newPage();
    tab.pageErrors = [];
    tab.messages = [];
    tab.on('pageerror', (e) => tab.pageErrors.push(String(e)));
    tab.on('console', (m) => tab.messages.push(m.text()));
    // What the page shows or sounds is counted: changes to the document,
    // drawing on a canvas, audio contexts made.
    await tab.evaluateOnNewDocument(() => {
      const seen = { changes: 0, drawn: 0, audio: 0 };
      window.seenOnPage = seen;
      const canvas = CanvasRenderingContext2D.prototype;
      for (const name of ['putImageData', 'drawImage', 'fillRect', 'clearRect', 'fillText']) {
        const draw = canvas[name];
        canvas[name] = function (...args) {
          seen.drawn++;
          return draw.apply(this, args);
        };
      }
      for (const name of ['AudioContext', 'webkitAudioContext']) {
        const Context = window[name];
        if (Context) {
          window[name] = class extends Context {
            constructor(...args) {
              super(...args);
              seen.audio++;
            }
          };
        }
      }
      document.addEventListener('DOMContentLoaded', () => {
        new MutationObserver((records) => { seen.changes += records.length; })
          .observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      });
    });
    if (before) await tab.evaluateOnNewDocument(...before);
    await tab.goto(server.url + 'index.html', { waitUntil: 'load' });
    await tab.waitForFunction(() => window.Quorbo && window.QuorboPage && window.Quorbo.ready);
    if (!early) await tab.evaluate(() => window.Quorbo.ready);
    return await use(tab);
  } finally {
    await browser.close();
    server.close();
  }
}

test('the idle rehearsal leaves nothing on the page, in the folder or in the sound', async () => {
  await withPage(async (tab) => {
    const after = await tab.evaluate(async () => {
      const seen = window.seenOnPage;
      // From here on the page has nothing of its own to do but the rehearsal.
      seen.changes = 0;
      seen.drawn = 0;
      const done = await window.Quorbo.warmedUp;
      // Its page side runs from an idle callback: one more idle turn to be sure it is over.
      await new Promise((resolve) => requestIdleCallback(resolve));
      return {
        done, ...seen, audioState: window.Quorbo.audioState(), folder: [...window.QuorboPage.folder().keys()],
        status: document.getElementById('status').textContent,
        screenText: document.getElementById('screen-text').textContent,
        waitingForKey: window.Quorbo.waitingForKey(),
      };
    });
    assert.deepEqual(after, {
      done: true, changes: 0, drawn: 0, audio: 0, audioState: 'none', folder: [], status: 'Ready.',
      screenText: '', waitingForKey: false,
    });
    assert.deepEqual(tab.pageErrors, []);
    assert.deepEqual(tab.messages, []);
  });
});

test('runs after the rehearsal, and a run that ends it, sound as on Linux', async () => {
  // 11,025 bits a second, and a slow one whose sound (about 105 s) is longer
  // than the buffer the page readies for the first run's sound.
  const cases = [
    { name: 'FAST.$DT', file: sample(8000, 1732) },
    { name: 'SLOW.$DT', file: sample(65534, 3819) },
  ];
  for (const c of cases) c.linux = h.runOnLinux({ program: 'spkplay', args: [c.name], files: { [c.name]: c.file } });
  const run = async (tab, c) => {
    const web = await h.runInBrowser(tab, { program: 'spkplay', args: [c.name], files: { [c.name]: c.file },
      sound: 'capture', clock: 'fast' });
    assert.equal(web.status, c.linux.status, c.name);
    sameSound(web.sound, c.linux.sound, c.name);
    // Each run's sound stays its own: kept, to be looked at after the later
    // runs, with the digest it had at its run's end.
    await tab.evaluate(async () => {
      const sound = (await window.testRun).sound;
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', sound.slice().buffer)).join();
      (window.kept = window.kept || []).push({ sound, digest });
    });
  };
  // The kept sounds' digests now, and then.
  const keptSounds = (tab) => tab.evaluate(() => Promise.all(window.kept.map(async (k) => [
    new Uint8Array(await crypto.subtle.digest('SHA-256', k.sound.slice().buffer)).join(), k.digest])));
  // A run started as the page becomes ready ends the rehearsal before it
  // has begun (it waits for the page to be idle).
  // The run is started from within the page, in the moment it is ready.
  const c = cases[0];
  const startAtReady = (name, b64) => {
    let kit;
    Object.defineProperty(window, 'Quorbo', {
      configurable: true,
      get: () => kit,
      set: (value) => {
        kit = value;
        // Once the script that set it has set its `ready` too.
        queueMicrotask(() => kit.ready.then(() => {
          const file = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
          window.testRun = kit.run({ program: 'spkplay', args: [name], files: { [name]: file },
            sound: 'capture', clock: 'fast' });
        }));
      },
    });
  };
  await withPage(async (tab) => {
    await tab.waitForFunction(() => window.testRun);
    const web = await h.finishRun(tab);
    assert.equal(web.status, c.linux.status, c.name);
    sameSound(web.sound, c.linux.sound, c.name);
    assert.equal(await tab.evaluate(() => window.Quorbo.warmedUp), false, 'the rehearsal was ended');
    await run(tab, cases[1]);
    assert.deepEqual(tab.pageErrors, []);
  }, { early: true, before: [startAtReady, c.name, c.file.toString('base64')] });
  // After it: the long sound first (into the readied buffer and beyond),
  // then the long one again and the short one on buffers of their own.
  await withPage(async (tab) => {
    assert.equal(await tab.evaluate(() => window.Quorbo.warmedUp), true, 'the rehearsal was done');
    await run(tab, cases[1]);
    await run(tab, cases[1]);
    await run(tab, cases[0]);
    const kept = await keptSounds(tab);
    assert.equal(kept.length, 3);
    kept.forEach(([now, then], i) => assert.equal(now, then, `run ${i + 1}'s sound, kept, as it was`));
    assert.deepEqual(tab.pageErrors, []);
  });
});
