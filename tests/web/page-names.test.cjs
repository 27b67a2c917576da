// Names checked where they enter the page (the pickers, the name field,
// Quorbo.run's files), and the page's states told as they are: the folder
// held while a program runs, a refused run, an empty folder, the status and
// report in view after a run.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness.cjs');
const p = require('./page.cjs');

p.openBrowser();
const { openPage, pageFolder, setFolder, ended } = p;

const text = (tab, id) => tab.evaluate((i) => document.getElementById(i).textContent, id);
const names = async (tab) => Object.keys(await pageFolder(tab)).sort();

// A tenth of a second of a tone, as 16-bit PCM.
function toneWav(rate = 22050) {
  const n = rate / 10;
  const wav = Buffer.alloc(44 + n * 2);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + n * 2, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(rate * 2, 28); wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; ++i) wav.writeInt16LE(Math.round(12000 * Math.sin(2 * Math.PI * 330 * i / rate)), 44 + i * 2);
  return wav;
}

test("mksample's name field refuses what cannot be a file of the folder", async (t) => {
  const tab = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-names-'));
  fs.writeFileSync(path.join(dir, 'tone.wav'), toneWav());
  await setFolder(tab, { 'TT#1.$DT': h.demoSet()['TT#1.$DT'], 'SUB': Buffer.from('a file') });
  await tab.evaluate(() => { document.getElementById('mksample-panel').open = true; });
  await (await tab.$('#mk-input')).uploadFile(path.join(dir, 'tone.wav'));
  const cases = [
    ['', /"" cannot be the sample's name: an empty name\.$/],
    ['.', /the part "\." names a folder/],
    ['..', /the part "\.\." names a folder/],
    ['../ESCAPE.$DT', /the part "\.\." names a folder/],
    ['A/../B.$DT', /the part "\.\." names a folder/],
    ['X..$DT', /the part "X\.\.\$DT" holds "\.\."/],
    ['/ABS.$DT', /a name from the root/],
    ['\\ABS.$DT', /a name from the root/],
    ['tt#1.$dt', /"tt#1\.\$dt" is "TT#1\.\$DT" to DOS, which is in the folder already/],
    ['SUB/NEU.$DT', /the folder's "SUB" is a file where it needs a folder/],
  ];
  for (const [name, message] of cases) {
    await t.test(JSON.stringify(name), async () => {
      await tab.evaluate((n) => { document.getElementById('mk-name').value = n; }, name);
      await tab.click('#mk-make');
      await tab.waitForFunction(() => /^mksample: /.test(document.getElementById('mk-result').textContent));
      assert.match(await text(tab, 'mk-result'), message);
      assert.deepEqual(await names(tab), ['SUB', 'TT#1.$DT'], 'the folder as it was');
      await tab.evaluate(() => { document.getElementById('mk-result').textContent = ''; });
    });
  }
  await t.test('a good name, in a folder, with \\ between its parts', async () => {
    await tab.evaluate(() => { document.getElementById('mk-name').value = 'NEU\\NEU#1.$DT'; });
    await tab.click('#mk-make');
    await tab.waitForFunction(() => /NEU#1\.\$DT: \d+ bytes/.test(document.getElementById('mk-result').textContent));
    assert.deepEqual(await names(tab), ['NEU/NEU#1.$DT', 'SUB', 'TT#1.$DT']);
  });
  // Later runs on the folder still work.
  await tab.select('#program', 'spkplay');
  await tab.select('#argument', 'TT#1.$DT');
  await tab.click('#run');
  assert.match(await ended(tab), /^SPKPLAY ended with status 0: played\.$/);
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test('chosen files: a \\ in a name and names one to DOS are left out, and said so', async () => {
  const tab = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-names-'));
  const demo = h.demoSet();
  const chosen = { 'SUB\\TT#1.$DT': demo['TT#1.$DT'], 'TT#1.$DT': demo['TT#1.$DT'], 'tt#1.$dt': demo['EE#1.$DT'],
    'EE#1.$DT': demo['EE#1.$DT'] };
  for (const [name, bytes] of Object.entries(chosen)) fs.writeFileSync(path.join(dir, name), bytes);
  await (await tab.$('#pick-files')).uploadFile(...Object.keys(chosen).map((n) => path.join(dir, n)));
  await tab.waitForFunction(() => !document.getElementById('names-note').hidden);
  const note = await text(tab, 'names-note');
  assert.match(note, /^Left out 2 files: /);
  assert.match(note, /"SUB\\TT#1\.\$DT" \(a \\ in a name: DOS reads it as a folder\)/);
  assert.match(note, /"(tt#1\.\$dt|TT#1\.\$DT)" \(DOS takes it for "(TT#1\.\$DT|tt#1\.\$dt)" \(letter case aside\)\)/);
  const kept = await names(tab);
  assert.equal(kept.length, 2);
  assert.ok(kept.includes('EE#1.$DT'));
  await tab.select('#program', 'spkplay');
  await tab.click('#run');
  assert.match(await ended(tab), /status 0/);
  assert.equal(await text(tab, 'files-note'), '2 files.', 'nothing marked changed');
  fs.rmSync(dir, { recursive: true, force: true });
  await tab.close();
});

// A folder given to the file chooser: CDP's, which Chromium alone has
// (WebDriver BiDi uploads files, not folders).
test('a chosen folder: a \\ in a file\'s name is left out, not taken for a folder', {
  skip: h.ENGINE !== 'chromium' && 'a folder upload is CDP\'s, which Chromium alone has',
}, async () => {
  const tab = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-names-'));
  const game = path.join(dir, 'GAME');
  fs.mkdirSync(path.join(game, 'SUB'), { recursive: true });
  const demo = h.demoSet();
  fs.writeFileSync(path.join(game, 'SUB\\TT#1.$DT'), demo['TT#1.$DT']);
  fs.writeFileSync(path.join(game, 'SUB', 'EE#1.$DT'), demo['EE#1.$DT']);
  fs.writeFileSync(path.join(game, 'TT#1.$DT'), demo['TT#1.$DT']);
  await tab.focus('#choose-folder');
  const [chooser] = await Promise.all([tab.waitForFileChooser(), tab.keyboard.press('Enter')]);
  await chooser.accept([game]);
  await tab.waitForFunction(() => !document.getElementById('names-note').hidden);
  assert.match(await text(tab, 'names-note'), /^Left out one file: "SUB\\TT#1\.\$DT" \(a \\ in a name: DOS reads it as a folder\)\.$/);
  assert.deepEqual(await names(tab), ['SUB/EE#1.$DT', 'TT#1.$DT']);
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test("Quorbo.run refuses bad names in its files, and the next run works", async (t) => {
  const tab = await openPage();
  const cases = [
    ['', /^TypeError: files: "": an empty name$/],
    ['..', /^TypeError: files: "\.\.": the part "\.\." names a folder, not a file in it$/],
    ['../ESCAPE.$DT', /the part "\.\." names a folder/],
    ['/ABS.$DT', /a name from the root/],
    ['A//B', /an empty part/],
    ['DEL\x7F.$DT', /^TypeError: files: "DEL\x7F\.\$DT": a control character in the name$/],
    ['TAB\t.$DT', /a control character in the name/],
    ['tt#1.$dt', /^TypeError: files: "tt#1\.\$dt": DOS takes it for "TT#1\.\$DT" \(letter case aside\)$/],
    ['TT#1.$DT/X', /"TT#1\.\$DT\/X" has a folder of that name|"TT#1\.\$DT" .*has a folder of that name/],
  ];
  for (const [name, message] of cases) {
    await t.test(JSON.stringify(name), async () => {
      const error = await tab.evaluate(async (n) => {
        try {
          await window.Quorbo.run({ program: 'spkplay', args: ['TT#1.$DT'], keys: '', sound: 'none',
            files: { 'TT#1.$DT': new Uint8Array([0xC4, 0x06, 1]), [n]: new Uint8Array(1) } });
          return 'no error';
        } catch (e) {
          return String(e);
        }
      }, name);
      assert.match(error, message);
    });
  }
  const r = await h.runInBrowser(tab, { program: 'spkplay', args: ['SUB\\TT#1.$DT'], keys: '', sound: 'none',
    files: { 'SUB\\TT#1.$DT': h.demoSet()['TT#1.$DT'] } });
  assert.equal(r.status, 0, 'a \\ between parts is a folder');
  assert.deepEqual(Object.keys(r.files), ['SUB/TT#1.$DT']);
  await tab.close();
});

test('names apart to DOS are apart to the page: only ASCII letters fold', async () => {
  const tab = await openPage();
  const found = await tab.evaluate(() => [
    window.Quorbo.namesProblems(['\u00fc.PCX', '\u00dc.PCX', '\u0131.$DT', 'I.$DT']).length,
    window.Quorbo.namesProblems(['apfel.pcx', 'APFEL.PCX']).length,
    window.Quorbo.dosUpper('stra\u00dfe.pcx'),
  ]);
  assert.deepEqual(found, [0, 1, 'STRA\u00dfE.PCX']);
  await tab.close();
});

test('the folder is held while VELORIN runs; its changes are the run\'s alone', async () => {
  const tab = await openPage();
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  await tab.click('#run');
  await tab.waitForFunction(() => window.Quorbo.waitingForKey(), { timeout: 30000 });
  const disabled = await tab.evaluate(() => ['choose-files', 'choose-folder', 'demo-set', 'mk-make', 'run', 'program']
    .filter((id) => !document.getElementById(id).disabled));
  assert.deepEqual(disabled, [], 'what would change the folder or the run waits');
  // A drop mid-run is refused, and said so.
  const held = await tab.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File([new Uint8Array([1, 2])], 'OTHER.$DT'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    return window.QuorboPage.setFolder(new Map([['OTHER.$DT', new Uint8Array(2)]]));
  });
  assert.equal(held, false, 'no new folder under a running program');
  assert.match(await text(tab, 'names-note'), /The folder cannot change while a program runs on it/);
  const count = (await names(tab)).length;
  await tab.focus('#screen');
  await tab.keyboard.press('Minus');
  await tab.waitForFunction(() => document.getElementById('report').textContent.includes('word 1782'),
    { timeout: 30000 });
  await tab.keyboard.press('KeyX');
  assert.match(await ended(tab), /VELORIN ended with status 0: done: \d+ sample files were patched\./);
  assert.equal(await tab.evaluate(() => document.getElementById('names-note').hidden), true,
    'the refusal goes with the run it waited for');
  const linux = h.runOnLinux({ program: 'velorin', keys: '-x', files: h.demoSet(), sound: false, picture: false });
  const changed = Object.keys(linux.files).filter((n) => Buffer.compare(linux.files[n], h.demoSet()[n]) !== 0);
  assert.ok(changed.length > 50, 'Linux patched the samples');
  assert.equal(await text(tab, 'files-note'), `${count} files, ${changed.length} changed by the last run.`);
  assert.deepEqual(await names(tab), [...new Set([...Object.keys(linux.files), ...fs.readdirSync(path.join(h.SITE, 'demo', 'pictures'))])].sort(),
    'the demo set, not the dropped file');
  await tab.close();
});

test('a sample whose making a run overtook is not slipped into the folder, and said so', async () => {
  const tab = await openPage();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-names-'));
  fs.writeFileSync(path.join(dir, 'tone.wav'), toneWav());
  const long = Buffer.concat([Buffer.from([0xC4, 0x06]), Buffer.alloc(128 * 1024, 0x5A)]);
  await setFolder(tab, { 'LONG.$DT': long });
  await tab.evaluate(() => { document.getElementById('mksample-panel').open = true; });
  await (await tab.$('#mk-input')).uploadFile(path.join(dir, 'tone.wav'));
  await tab.evaluate(() => { document.getElementById('mk-name').value = 'NEU#1.$DT'; });
  await tab.select('#program', 'spkplay');
  // Make is pressed, and Run while the sound is still being decoded.
  await tab.evaluate(() => {
    document.getElementById('mk-make').click();
    document.getElementById('run').click();
  });
  await tab.waitForFunction(() => /^mksample: /.test(document.getElementById('mk-result').textContent));
  assert.match(await text(tab, 'mk-result'), /^mksample: NEU#1\.\$DT was not put into the folder, since a program began/);
  await tab.click('#stop');
  assert.match(await ended(tab), /^SPKPLAY stopped/);
  assert.deepEqual(await names(tab), ['LONG.$DT'], 'no sample listed that the run would drop');
  // Once the run is over, Make puts it in.
  await tab.click('#mk-make');
  await tab.waitForFunction(() => /NEU#1\.\$DT: \d+ bytes/.test(document.getElementById('mk-result').textContent));
  assert.deepEqual(await names(tab), ['LONG.$DT', 'NEU#1.$DT']);
  fs.rmSync(dir, { recursive: true, force: true });
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test('a refused run clears the last output and says why; an empty folder is named so', async (t) => {
  const tab = await openPage();
  await setFolder(tab, { 'APFEL.PCX': fs.readFileSync(path.join(h.SITE, 'demo', 'pictures', 'APFEL.PCX')) });
  await tab.select('#program', 'pixshau');
  await tab.click('#run');
  assert.match(await ended(tab), /PIXSHAU ended with status 0: shown/);
  assert.notEqual(await text(tab, 'report'), '');
  const cases = [
    ['a folder with no picture', { 'TT#1.$DT': h.demoSet()['TT#1.$DT'] }, 'pixshau',
      'PIXSHAU needs a picture, and there is none in this folder.'],
    ['a folder with no sample', { 'APFEL.PCX': Buffer.from([10]) }, 'spkplay',
      'SPKPLAY needs a sample, and there is none in this folder.'],
    ['an empty folder', {}, 'spkplay', 'SPKPLAY needs a file, and the folder is empty.'],
  ];
  for (const [what, files, program, status] of cases) {
    await t.test(what, async () => {
      await setFolder(tab, files);
      await tab.select('#program', program);
      await tab.click('#run');
      assert.equal(await text(tab, 'status'), status);
      assert.equal(await text(tab, 'report'), '', 'the last report is gone');
      assert.equal(await text(tab, 'stdout'), '');
    });
  }
  assert.equal(await text(tab, 'files-note'), 'The folder is empty: it holds no files.');
  await tab.close();
});

test('after a run the status and the report are in view at 1280 x 800', async () => {
  const tab = await openPage();
  await tab.setViewport({ width: 1280, height: 800 });
  await tab.click('#demo-set');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
  await tab.evaluate(() => window.scrollTo(0, 0));
  await tab.select('#program', 'spkplay');
  const before = await tab.evaluate(() => ['screen', 'run'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [id, r.top, r.bottom, r.left, r.right];
  }));
  for (const [id, top, bottom, left, right] of before)
    assert.ok(top >= 0 && bottom <= 800 && left >= 0 && right <= 1280, `${id} in view before the run: ${top}..${bottom}`);
  await tab.click('#run');
  assert.match(await ended(tab), /SPKPLAY ended with status 0: played/);
  const boxes = await tab.evaluate(() => ['status', 'report', 'play-report', 'screen'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [id, r.top, r.bottom, r.left, r.right];
  }));
  for (const [id, top, bottom, left, right] of boxes)
    assert.ok(top >= 0 && bottom <= 800 && left >= 0 && right <= 1280, `${id} in view: ${top}..${bottom}`);
  await tab.screenshot({ path: path.join(p.shots, 'page-1280.png') });
  await tab.close();
});

test('a folder picker closed without a choice is no error; one that fails says why', async (t) => {
  const cases = [
    ['closed', () => {
      window.showDirectoryPicker = () => {
        window.pickerAsked = true;
        return Promise.reject(new DOMException('no folder', 'AbortError'));
      };
    }, null],
    ['refused', () => {
      window.showDirectoryPicker = () => {
        window.pickerAsked = true;
        return Promise.reject(new DOMException('not allowed', 'SecurityError'));
      };
    }, /^Cannot read the folder: not allowed\.$/],
  ];
  for (const [what, before, said] of cases) {
    await t.test(what, async () => {
      const tab = await openPage({ before });
      await setFolder(tab, { 'TT#1.$DT': h.demoSet()['TT#1.$DT'] });
      await tab.click('#open-folder');
      await tab.waitForFunction(() => window.pickerAsked);
      // The refusal has been handled once two frames have passed.
      await tab.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const note = await tab.evaluate(() => {
        const n = document.getElementById('names-note');
        return n.hidden ? null : n.textContent;
      });
      if (said) assert.match(note, said);
      else assert.equal(note, null, 'nothing said');
      assert.deepEqual(await names(tab), ['TT#1.$DT'], 'the folder as it was');
      assert.deepEqual(tab.pageErrors, []);
      await tab.close();
    });
  }
});
