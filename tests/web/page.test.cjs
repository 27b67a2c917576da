// The page as a person uses it, in headless Chromium: the demo set, bad
// files that end in the program's own message rather than a JavaScript
// error, PIXSHAU's pictures, the keyboard's bytes, mksample, and files
// chosen on the page.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const h = require('./harness.cjs');
const p = require('./page.cjs');

p.openBrowser();
const { openPage, pageFolder, setFolder, cellsHave, ended } = p;

test('the page starts with its screen, its controls and no error', async () => {
  const tab = await openPage();
  assert.ok(await tab.$('#start'), 'a start button');
  assert.equal(await tab.evaluate(() => document.getElementById('screen').tabIndex), 0, 'the screen takes focus');
  assert.ok(await cellsHave(tab, [170, 170, 170], 0, 0, 20) > 20, 'the first screen shows its prompt');
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  assert.equal(await tab.evaluate(() => document.getElementById('arg-label').hidden), true, 'VELORIN takes no file');
  await tab.select('#program', 'spkplay');
  assert.equal(await tab.evaluate(() => document.getElementById('argument').value), 'TT#1.$DT');
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test("bad files end in the program's own message", async (t) => {
  const cases = [
    ['velorin', null, { 'EE#1.$DT': Buffer.from([0xC4, 0x06, 1, 2]) }, /Es fehlt die Datei TT#1\.\$DT/,
      /status 0: the file TT#1\.\$DT is missing here or cannot be opened for reading and writing, so the installer stopped; no sample file was patched\.$/],
    ['pixshau', 'NOTPCX.PCX', { 'NOTPCX.PCX': Buffer.from('not a picture') }, /^$/, /status 1: NOTPCX\.PCX is no PCX picture \(its first byte is 6Eh, not a PCX file's 0Ah\)\.$/],
    ['spkplay', 'EMPTY.$DT', { 'EMPTY.$DT': Buffer.alloc(0) }, /unable to allocate memory for sample file EMPTY\.\$DT/, /status 1/],
  ];
  for (const [program, argument, files, output, status] of cases) {
    await t.test(program, async () => {
      const tab = await openPage();
      await setFolder(tab, files);
      await tab.select('#program', program);
      if (argument) await tab.select('#argument', argument);
      await tab.click('#run');
      assert.match(await ended(tab), status);
      assert.match(await tab.evaluate(() => document.getElementById('stdout').textContent.trim()), output);
      assert.equal(await tab.evaluate(() => document.getElementById('status').classList.contains('bad')), true,
        'marked as gone wrong');
      assert.deepEqual(tab.pageErrors, []);
      await tab.close();
    });
  }
});

test('PIXSHAU from the page: the picture at its resolution, with its report', async () => {
  const tab = await openPage();
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  for (const [name, width, height, mode] of [['APFEL.PCX', 320, 200, '13h'], ['RINGE.PCX', 640, 480, '12h'],
    ['KACHELN.PCX', 640, 350, '10h']]) {
    await tab.select('#program', 'pixshau');
    await tab.select('#argument', name);
    await tab.click('#run');
    assert.match(await ended(tab), /PIXSHAU ended with status 0/);
    const size = await tab.evaluate(() => [document.getElementById('screen').width, document.getElementById('screen').height]);
    assert.deepEqual(size, [width, height], `${name}: the canvas holds the mode's pixels`);
    const box = await (await tab.$('#screen')).boundingBox();
    assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `${name}: shown on a 4:3 screen`);
    assert.match(await tab.evaluate(() => document.getElementById('report').textContent), new RegExp(`mode ${mode}`));
  }
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test('keys from the keyboard give the bytes the Linux terminal input gives', async () => {
  const tab = await openPage();
  const cases = [
    [{ key: 'x' }, [0x78]], [{ key: '-' }, [0x2D]], [{ key: ' ' }, [0x20]], [{ key: 'Enter' }, [13]],
    [{ key: 'Escape' }, [27]], [{ key: 'Backspace' }, [8]], [{ key: 'Tab' }, [9]],
    [{ key: 'Tab', shiftKey: true }, [0, 0x0F]], [{ key: 'c', ctrlKey: true }, [3]],
    [{ key: 'ArrowUp' }, [0, 0x48]], [{ key: 'ArrowLeft' }, [0, 0x4B]], [{ key: 'Delete' }, [0, 0x53]],
    [{ key: 'F1' }, [0, 0x3B]], [{ key: 'F10' }, [0, 0x44]], [{ key: 'F11' }, [0, 0x85]], [{ key: 'F12' }, [0, 0x86]],
    [{ key: 'ä' }, [0x84]], [{ key: 'ß' }, [0xE1]], [{ key: 'Ü' }, [0x9A]], [{ key: '€' }, null],
    [{ key: 'Shift', shiftKey: true }, null],
  ];
  for (const [event, bytes] of cases) {
    const got = await tab.evaluate((e) => window.Quorbo.keyBytes({ ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...e }), event);
    assert.deepEqual(got, bytes, JSON.stringify(event));
  }
  await tab.close();
});

test('mksample in the page makes the file and the line mksample makes', async () => {
  const tab = await openPage();
  const rate = 11025;
  // A second of a gliding tone at the bit rate itself, so that no
  // resampler stands between the two.
  const samples = Array.from({ length: rate }, (_, i) => 0.6 * Math.sin(2 * Math.PI * (200 + i / 40) * i / rate));
  const made = await tab.evaluate(async (s, r) => {
    const m = await window.Quorbo.makeSample(Float32Array.from(s), r);
    return { file: btoa(String.fromCharCode(...m.file)), word: m.word, line: m.line };
  }, samples, rate);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-mksample-'));
  const wav = Buffer.alloc(44 + samples.length * 4);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + samples.length * 4, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(3, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(rate * 4, 28); wav.writeUInt16LE(4, 32);
  wav.writeUInt16LE(32, 34); wav.write('data', 36); wav.writeUInt32LE(samples.length * 4, 40);
  samples.forEach((v, i) => wav.writeFloatLE(Math.fround(v), 44 + i * 4));
  fs.writeFileSync(path.join(dir, 'in.wav'), wav);
  const r = spawnSync(path.join(h.BIN, 'mksample'), ['in.wav', 'OUT.$DT', '--rate', String(rate)], { cwd: dir });
  assert.equal(r.status, 0, r.stderr.toString());
  assert.equal(made.word, 1732);
  assert.equal(made.line, r.stderr.toString().trim().split('\n').pop());
  const linux = fs.readFileSync(path.join(dir, 'OUT.$DT'));
  const web = Buffer.from(made.file, 'base64');
  assert.equal(web.length, linux.length, 'as many bytes');
  assert.deepEqual([...web.subarray(0, 2)], [...linux.subarray(0, 2)], 'the timing word');
  let differing = 0;
  for (let i = 2; i < linux.length; ++i) differing += web[i] !== linux[i] ? 1 : 0;
  // The resampler Linux uses passes an equal rate through with its own
  // filter, which may move a crossing by a sample here and there.
  assert.ok(differing <= linux.length / 50, `${differing} bytes differ`);
  fs.rmSync(dir, { recursive: true, force: true });
  await tab.close();
});

test('files chosen on the page, and a sample made from a sound file', async () => {
  const tab = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-upload-'));
  const demo = h.demoSet();
  for (const name of ['TT#1.$DT', 'EE#1.$DT']) fs.writeFileSync(path.join(dir, name), demo[name]);
  // A second of a tone at 22,050 Hz, as 16-bit PCM.
  const rate = 22050;
  const wav = Buffer.alloc(44 + rate * 2);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + rate * 2, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(rate * 2, 28); wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(rate * 2, 40);
  for (let i = 0; i < rate; ++i) wav.writeInt16LE(Math.round(12000 * Math.sin(2 * Math.PI * 330 * i / rate)), 44 + i * 2);
  fs.writeFileSync(path.join(dir, 'tone.wav'), wav);

  const input = await tab.$('#pick-files');
  await input.uploadFile(path.join(dir, 'TT#1.$DT'), path.join(dir, 'EE#1.$DT'));
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length === 2);
  const rows = await tab.evaluate(() => [...document.querySelectorAll('#file-table tbody tr')]
    .map((r) => [...r.cells].slice(0, 3).map((c) => c.textContent)));
  assert.deepEqual(rows, [['EE#1.$DT', String(demo['EE#1.$DT'].length), '1732'],
    ['TT#1.$DT', String(demo['TT#1.$DT'].length), '1732']]);

  await tab.evaluate(() => { document.getElementById('mksample-panel').open = true; });
  await (await tab.$('#mk-input')).uploadFile(path.join(dir, 'tone.wav'));
  await tab.click('#mk-make');
  await tab.waitForFunction(() => /NEU#1|mksample:/.test(document.getElementById('mk-result').textContent) &&
    !/Decoding/.test(document.getElementById('mk-result').textContent));
  const line = await tab.evaluate(() => document.getElementById('mk-result').textContent);
  // A second at 11,025 bits a second: the word and 1,379 bytes of bits.
  assert.match(line, /^NEU#1\.\$DT: 1381 bytes\. mksample: word 1732 \(11025 bits per second\): at its speed on at; fast on 386/);
  const made = (await pageFolder(tab))['NEU#1.$DT'];
  assert.deepEqual([made[0], made[1]], [1732 & 0xFF, 1732 >> 8], 'the timing word');
  assert.equal(await tab.evaluate(() => document.getElementById('program').value), 'spkplay');
  assert.equal(await tab.evaluate(() => document.getElementById('argument').value), 'NEU#1.$DT');
  // Played at once, it is a second of sound.
  await tab.click('#run');
  assert.match(await ended(tab), /SPKPLAY ended with status 0/);
  assert.match(await tab.evaluate(() => document.getElementById('report').textContent), /play NEU#1\.\$DT on at: word 1732/);
  assert.deepEqual(tab.pageErrors, []);
  fs.rmSync(dir, { recursive: true, force: true });
  await tab.close();
});

test('no sound is said at once, with its cause, and the run goes on silently', async (t) => {
  // A browser's ways of having no sound, each put in place before the page's
  // scripts: a context that never starts (no sound device), an insecure page
  // (no worklets), no Web Audio at all.
  const cases = [
    ['no sound device', () => {
      const Real = window.AudioContext;
      window.AudioContext = class extends Real {
        get state() { return 'suspended'; }
        resume() { return new Promise(() => {}); }
      };
    }, /^No sound: (the browser's audio output did not start within a second: is there a sound device\?)\.$/],
    ['an insecure page', () => { Object.defineProperty(window, 'isSecureContext', { value: false }); },
      /^No sound: (sound needs a secure page: https, localhost or 127\.0\.0\.1)\.$/],
    ['no Web Audio', () => { delete window.AudioContext; delete window.AudioWorkletNode; },
      /^No sound: (this browser has no Web Audio worklets)\.$/],
  ];
  // A sample of some seconds, so that the line is seen while it plays.
  const long = Buffer.concat([Buffer.from([0xC4, 0x06]), Buffer.alloc(96 * 1024, 0x5A)]);
  for (const [what, before, line] of cases) {
    await t.test(what, async () => {
      const tab = await openPage({ before });
      await setFolder(tab, { 'LONG.$DT': long });
      await tab.select('#program', 'spkplay');
      await tab.click('#run');
      await tab.waitForFunction(() => /^No sound: /.test(document.getElementById('start-state').textContent) &&
        document.getElementById('report').textContent.includes(', so nothing is heard'));
      const cause = (await tab.evaluate(() => document.getElementById('start-state').textContent)).match(line);
      assert.ok(cause, 'the page names the cause');
      assert.match(await tab.evaluate(() => document.getElementById('report').textContent),
        new RegExp(`^spkplay: no sound \\(${cause[1].replace(/[.?()]/g, '\\$&')}\\), so nothing is heard$`, 'm'),
        "the kit's line names it too");
      assert.match(await tab.evaluate(() => document.getElementById('status').textContent), /is running/,
        'said while it plays');
      await tab.click('#stop');
      assert.match(await ended(tab), /^SPKPLAY stopped/);
      assert.deepEqual(tab.pageErrors, []);
      await tab.close();
    });
  }
});

test("mksample in the page: a file it cannot read and one with no sound get mksample's own messages", async (t) => {
  const tab = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-mk-'));
  const silentWav = Buffer.alloc(44);
  silentWav.write('RIFF', 0); silentWav.writeUInt32LE(36, 4); silentWav.write('WAVEfmt ', 8);
  silentWav.writeUInt32LE(16, 16); silentWav.writeUInt16LE(1, 20); silentWav.writeUInt16LE(1, 22);
  silentWav.writeUInt32LE(11025, 24); silentWav.writeUInt32LE(22050, 28); silentWav.writeUInt16LE(2, 32);
  silentWav.writeUInt16LE(16, 34); silentWav.write('data', 36); silentWav.writeUInt32LE(0, 40);
  const cases = [
    ['junk.wav', Buffer.from('this is no sound file at all, only words'), /^mksample: cannot read junk\.wav: /],
    ['empty.wav', silentWav, /^mksample: (cannot read empty\.wav: |empty\.wav holds no sound)/],
  ];
  await tab.evaluate(() => { document.getElementById('mksample-panel').open = true; });
  for (const [name, bytes, message] of cases) {
    await t.test(name, async () => {
      fs.writeFileSync(path.join(dir, name), bytes);
      await (await tab.$('#mk-input')).uploadFile(path.join(dir, name));
      await tab.click('#mk-make');
      await tab.waitForFunction(() => /^mksample: /.test(document.getElementById('mk-result').textContent));
      const said = await tab.evaluate(() => document.getElementById('mk-result').textContent);
      assert.match(said, message);
      assert.doesNotMatch(said, /Unable to decode|EncodingError|DOMException/, "the kit's words, not the browser's");
      const r = await h.runInBrowser(tab, { program: 'mksample', args: ['--rate', '11025', name, 'NEU#1.$DT'],
        files: { [name]: bytes } });
      assert.equal(said, Buffer.from(r.stderr).toString().trim(), 'as Quorbo.run says it');
      await tab.evaluate(() => { document.getElementById('mk-result').textContent = ''; });
    });
  }
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test('a module that cannot be instantiated ends its run with a message, and the next run runs', { timeout: 120000 }, async (t) => {
  for (const kind of ['waiting', 'fast']) {
    await t.test(kind, async () => {
      const tab = await openPage();
      const outcome = await tab.evaluate(async (which) => {
        // The next instance of the module fails as a browser short of memory fails it.
        if (which === 'waiting') {
          const real = WebAssembly.instantiate;
          WebAssembly.instantiate = () => {
            WebAssembly.instantiate = real;
            return Promise.reject(new RangeError('out of memory for the instance'));
          };
        } else {
          const Real = WebAssembly.Instance;
          WebAssembly.Instance = function Instance() {
            WebAssembly.Instance = Real;
            throw new RangeError('out of memory for the instance');
          };
        }
        const options = {
          program: 'spkplay', args: ['X.$DT'], files: { 'X.$DT': new Uint8Array([0xC4, 0x06, 0x55]) },
          sound: 'none', clock: which === 'fast' ? 'fast' : 'realtime', keys: which === 'fast' ? '' : null,
        };
        let first;
        try {
          first = 'resolved with status ' + (await Quorbo.run(options)).status;
        } catch (e) {
          first = String(e && e.message);
        }
        const second = await Quorbo.run(options);
        return { first, second: second.status };
      }, kind);
      assert.match(outcome.first, /out of memory for the instance/);
      assert.equal(outcome.second, 0, 'a later run runs');
      await tab.close();
    });
  }
});

test('a failure nothing handles is said on the page', async () => {
  const tab = await openPage();
  // The browser's own event for it, as a rejection that no handler took raises it.
  await tab.evaluate(() => {
    const promise = Promise.reject(new Error('a planted failure'));
    promise.catch(() => {});
    window.dispatchEvent(new PromiseRejectionEvent('unhandledrejection', { promise, reason: new Error('a planted failure') }));
  });
  await tab.waitForFunction(() => document.getElementById('status').textContent.includes('a planted failure'));
  assert.equal(await tab.evaluate(() => document.getElementById('status').classList.contains('bad')), true);
  await tab.close();
});

// The scheme is chosen through CDP's media emulation, which Chromium alone has.
test('readable in the light and the dark scheme: text against its background at a contrast of 4.5 or more', {
  skip: h.ENGINE !== 'chromium' && 'choosing the colour scheme is CDP\'s media emulation, which Chromium alone has',
}, async (t) => {
  const tab = await openPage();
  await setFolder(tab, { 'TT#1.$DT': h.demoSet()['TT#1.$DT'] });
  for (const scheme of ['light', 'dark']) {
    await t.test(scheme, async () => {
      await tab.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      const seen = await tab.evaluate(() => {
        const rgb = (c) => (c.match(/[\d.]+/g) || []).map(Number);
        const luminance = ([r, g, b]) => [r, g, b].map((v) => {
          const s = v / 255;
          return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
        }).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
        const background = (e) => {
          for (; e; e = e.parentElement) {
            const c = rgb(getComputedStyle(e).backgroundColor);
            if (c.length === 3 || (c.length === 4 && c[3] > 0)) return c.slice(0, 3);
          }
          return [255, 255, 255];
        };
        const pick = ['h1', 'h2', 'header p', '#start', '#choose-files', '#run', '#status', '#keys-state',
          '#browser-keys', '#browser-keys kbd', '#files-note', 'button.file', '#report', 'label'];
        return pick.map((selector) => {
          const e = document.querySelector(selector);
          const fg = luminance(rgb(getComputedStyle(e).color));
          const bg = luminance(background(e));
          return [selector, (Math.max(fg, bg) + 0.05) / (Math.min(fg, bg) + 0.05),
            getComputedStyle(document.documentElement).colorScheme];
        });
      });
      for (const [selector, contrast] of seen) assert.ok(contrast >= 4.5, `${selector}: ${contrast.toFixed(2)}`);
      assert.match(seen[0][2], /light dark/);
    });
  }
  await tab.close();
});
