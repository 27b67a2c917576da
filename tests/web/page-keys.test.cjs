// The page by keyboard and screen reader, in headless Chromium: keys reach
// the PC only while its screen visibly has them, Tab always moves the focus
// on, every control is reached by Tab and has a name, and VELORIN's text
// screen is in the accessibility tree.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const h = require('./harness.cjs');
const p = require('./page.cjs');

p.openBrowser();
const { openPage, pageFolder, ended } = p;

const keysState = (tab) => tab.evaluate(() => {
  const e = document.getElementById('keys-state');
  return { state: e.dataset.state, text: e.textContent };
});
const focused = (tab) => tab.evaluate(() => document.activeElement && document.activeElement.id);

async function demoLoaded(tab) {
  await tab.focus('#demo-set');
  await tab.keyboard.press('Enter');
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length >= 62);
}

// Every node of the accessibility tree, depth first.
function nodes(tree, out = []) {
  if (!tree) return out;
  out.push(tree);
  for (const child of tree.children || []) nodes(child, out);
  return out;
}

test('VELORIN by keyboard: Tab moves on and never reaches the program, keys go where the page says', async () => {
  const tab = await openPage();
  await demoLoaded(tab);
  assert.equal((await keysState(tab)).state, 'off', 'no program: the screen takes no keys');
  // What a screen reader hears: each change of the keys line and of the
  // screen's text, a live region.
  await tab.evaluate(() => {
    window.heard = { keys: [], screen: [] };
    const listen = (id, list) => new MutationObserver(() => list.push(document.getElementById(id).textContent))
      .observe(document.getElementById(id), { childList: true, characterData: true, subtree: true });
    listen('keys-state', window.heard.keys);
    listen('screen-text', window.heard.screen);
  });
  await tab.focus('#run');
  await tab.keyboard.press('Enter');
  await tab.waitForFunction(() => window.Quorbo.waitingForKey(), { timeout: 30000 });
  assert.equal(await focused(tab), 'screen', 'the run gives the screen the focus');
  assert.deepEqual(await keysState(tab), { state: 'on', text: 'Keys go to the PC. Tab moves on to the page, Shift+Tab back to Stop.' });

  // Tab at VELORIN's prompt: the focus moves on, the program still waits.
  await tab.keyboard.press('Tab');
  assert.notEqual(await focused(tab), 'screen', 'Tab left the screen');
  const away = await keysState(tab);
  assert.equal(away.state, 'wait');
  assert.match(away.text, /^The PC waits for a key: click the screen or Tab to it/);
  // A key typed away from the screen is not lost without a word.
  await tab.keyboard.press('KeyX');
  assert.match((await keysState(tab)).text, /^"x" went to the page, not to the PC/);
  assert.equal(await tab.evaluate(() => window.Quorbo.waitingForKey()), true, 'the program still waits');
  assert.match(await tab.evaluate(() => document.getElementById('status').textContent), /VELORIN is running and waits for a key/);
  assert.equal(await tab.evaluate(() => document.getElementById('report').textContent.match(/QUORBO\$: play/g).length), 1,
    'one play, nothing patched');

  // Shift+Tab back to the screen gives the keys to the PC again.
  await tab.keyboard.down('Shift');
  await tab.keyboard.press('Tab');
  await tab.keyboard.up('Shift');
  assert.equal(await focused(tab), 'screen');
  assert.equal((await keysState(tab)).state, 'on');

  // The browser's own keys, pressed on the screen at the prompt: each stays
  // the browser's (its default not prevented) and the PC still waits.
  const browserKeys = [
    ['F5'], ['r', 'ctrl'], ['R', 'ctrl', 'shift'], ['l', 'ctrl'], ['d', 'alt'], ['F6'], ['t', 'ctrl'], ['w', 'ctrl'],
    ['n', 'ctrl'], ['Tab', 'ctrl'], ['PageUp', 'ctrl'], ['PageDown', 'ctrl'], ['1', 'ctrl'], ['9', 'ctrl'],
    ['f', 'ctrl'], ['+', 'ctrl', 'shift'], ['=', 'ctrl'], ['-', 'ctrl'], ['0', 'ctrl'], ['F11'], ['F12'],
    ['I', 'ctrl', 'shift'], ['x', 'alt'], ['ArrowLeft', 'alt'], ['Enter', 'alt'], ['v', 'meta'],
  ];
  for (const [key, ...held] of browserKeys) {
    const [prevented, waits] = await tab.evaluate((k, mods) => {
      const event = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true,
        ctrlKey: mods.includes('ctrl'), shiftKey: mods.includes('shift'), altKey: mods.includes('alt'),
        metaKey: mods.includes('meta') });
      document.getElementById('screen').dispatchEvent(event);
      return [event.defaultPrevented, window.Quorbo.waitingForKey()];
    }, key, held);
    const name = [...held, key].join('+');
    assert.equal(prevented, false, `${name} stays the browser's`);
    assert.equal(waits, true, `${name} did not reach the PC`);
  }
  assert.match(await tab.evaluate(() => document.getElementById('browser-keys').textContent),
    /The browser keeps its own keys: F5, F6, F11,\s+F12/);
  await tab.keyboard.press('KeyX');
  assert.match(await ended(tab), /^VELORIN ended with status 0: done: no sample file was patched\.$/);
  const heard = await tab.evaluate(() => window.heard);
  assert.equal(await tab.evaluate(() => document.getElementById('screen-text').getAttribute('aria-live')), 'polite');
  assert.ok(heard.screen.some((t) => t.includes('Ihre Wahl')), 'the screen at the prompt is read');
  for (const [what, list] of Object.entries(heard))
    for (let i = 1; i < list.length; ++i) assert.notEqual(list[i], list[i - 1], `${what}: a change each time`);
  assert.equal((await keysState(tab)).state, 'off');

  const linux = h.runOnLinux({ program: 'velorin', keys: 'x', files: h.demoSet(), sound: false, picture: false });
  const after = await pageFolder(tab);
  for (const name of Object.keys(linux.files))
    assert.ok(Buffer.compare(after[name], linux.files[name]) === 0, `${name} as Linux patched it with x alone`);
  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

test('every control is reached by Tab and named; the pickers open from the keyboard', async () => {
  const tab = await openPage();
  await demoLoaded(tab);
  // A file button picks its program and file.
  const button = await tab.evaluateHandle(() => [...document.querySelectorAll('#file-table button')]
    .find((b) => b.textContent === 'APFEL.PCX'));
  await button.focus();
  await tab.keyboard.press('Enter');
  assert.deepEqual(await tab.evaluate(() => [document.getElementById('program').value,
    document.getElementById('argument').value]), ['pixshau', 'APFEL.PCX']);

  // choose files, by Enter: the browser's file chooser opens; its files
  // become the folder.
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-keys-'));
  fs.writeFileSync(path.join(dir, 'TT#1.$DT'), h.demoSet()['TT#1.$DT']);
  await tab.focus('#choose-files');
  const [chooser] = await Promise.all([tab.waitForFileChooser(), tab.keyboard.press('Enter')]);
  assert.equal(chooser.isMultiple(), true);
  await chooser.accept([path.join(dir, 'TT#1.$DT')]);
  await tab.waitForFunction(() => document.querySelectorAll('#file-table tbody tr').length === 1);
  await tab.focus('#choose-folder');
  const [folderChooser] = await Promise.all([tab.waitForFileChooser(), tab.keyboard.press(' ')]);
  await folderChooser.cancel();
  fs.rmSync(dir, { recursive: true, force: true });

  // Tab through the whole page once, noting what takes the focus. (Last:
  // in Firefox the Tabs go on past the page, and the keys with them.)
  await demoLoaded(tab);
  await tab.focus('#start');
  const seen = [{ id: 'start', tag: 'button', text: '' }];
  for (let i = 0; i < 200; ++i) {
    await tab.keyboard.press('Tab');
    const here = await tab.evaluate(() => {
      const e = document.activeElement;
      if (!e || e === document.body) return null;
      return { id: e.id, tag: e.tagName.toLowerCase(), text: e.textContent.trim().slice(0, 40) };
    });
    if (!here || (seen.length && here.id && here.id === seen[0].id)) break;
    seen.push(here);
  }
  const ids = seen.map((s) => s.id);
  for (const id of ['start', 'choose-files', 'choose-folder', 'demo-set', 'program', 'machine', 'run', 'screen'])
    assert.ok(ids.includes(id), `${id} is reached by Tab`);
  assert.ok(!ids.includes('drop'), 'the drop zone takes no focus: it is no control');
  const files = seen.filter((s) => s.tag === 'button' && /\$DT$|\$MS$|\.PCX$/.test(s.text));
  assert.ok(files.length >= 62, `the file table's files are buttons (${files.length})`);

  // Every control in the accessibility tree has a name. The tree is read
  // through CDP's accessibility snapshot, which Chromium alone has.
  if (h.ENGINE === 'chromium') {
    const tree = await tab.accessibility.snapshot({ interestingOnly: true });
    const controls = nodes(tree).filter((n) => ['button', 'combobox', 'textbox', 'spinbutton', 'checkbox', 'link',
      'slider', 'listbox'].includes(n.role));
    assert.ok(controls.length >= 70, `the controls are in the tree (${controls.length})`);
    for (const c of controls) assert.ok(c.name && c.name.trim(), `a ${c.role} with a name: ${JSON.stringify(c)}`);
    assert.ok(controls.some((c) => c.role === 'button' && c.name === 'choose files'), '"choose files" is a button');
  }

  assert.deepEqual(tab.pageErrors, []);
  await tab.close();
});

// CDP's accessibility snapshot: Chromium only.
test("VELORIN's text screen in the accessibility tree while it waits for a key", {
  skip: h.ENGINE !== 'chromium' && 'the accessibility snapshot is CDP\'s, which Chromium alone has',
}, async () => {
  const tab = await openPage();
  await demoLoaded(tab);
  await tab.click('#run');
  await tab.waitForFunction(() => window.Quorbo.waitingForKey() &&
    document.getElementById('screen-text').textContent.includes('Ihre Wahl'), { timeout: 30000 });
  const tree = await tab.accessibility.snapshot({ interestingOnly: true });
  const region = nodes(tree).find((n) => n.role === 'region' && n.name === "The PC's screen as text");
  assert.ok(region, 'a region holds the screen as text');
  const text = nodes(region).map((n) => n.name || '').join('\n');
  // Code page 437 as the text mode shows it: 94h is ö, 81h is ü.
  for (const line of ['V E L O R I N', 'Programm zur Installation', 'Sie hören nun ein Sample.',
    'Klingt die Stimme zu hoch und piepsig, drücken', 'Ihre Wahl:'])
    assert.ok(text.includes(line), `"${line}" is read out`);
  const screenText = await tab.evaluate(() => document.getElementById('screen-text').textContent);
  const rows = screenText.split('\n');
  assert.ok(rows.length <= 25 && rows.every((r) => r.length <= 80), 'at most 80 x 25, trailing blanks left out');
  assert.equal(rows[3].trim(), 'V E L O R I N', 'the title in its row');
  await tab.keyboard.press('Escape');
  assert.match(await ended(tab), /^VELORIN ended with status 0: abandoned with Escape: no sample file was patched\.$/);
  assert.match(await tab.evaluate(() => document.getElementById('screen-text').textContent), /abgebrochen/,
    'the last screen as text');
  await tab.close();
});

test('Run by skip link from the top and from the file table; Tab from the screen to a visible control; Run after Stop',
  async () => {
    const tab = await openPage();
    await demoLoaded(tab);
    // The first Tab from the top reaches the first control that takes the
    // focus in the page's order: the skip link, from which Enter goes to Run.
    const first = await tab.evaluate(() => [...document.querySelectorAll('a[href], button, select, input, summary, ' +
      '[tabindex]')].find((e) => e.tabIndex >= 0 && !e.disabled && !e.hidden && !e.closest('[hidden]') &&
      !e.closest('details:not([open]) > :not(summary)')).textContent);
    assert.equal(first, 'go to Run', 'the skip link comes first');
    await tab.evaluate(() => document.querySelector('a.skip').focus());
    await tab.keyboard.press('Enter');
    assert.equal(await focused(tab), 'run', 'Run in two keys: Tab, Enter');
    // In the file table, before its 65 buttons.
    await tab.focus('#demo-set');
    const inTable = () => tab.evaluate(() => !!document.activeElement.closest('.file-list'));
    for (let i = 0; i < 5 && !await inTable(); ++i) await tab.keyboard.press('Tab');
    assert.equal(await tab.evaluate(() => document.activeElement.textContent), 'go to Run',
      'the first stop in the file table');
    await tab.keyboard.press('Enter');
    assert.equal(await focused(tab), 'run');

    await tab.keyboard.press('Enter');
    await tab.waitForFunction(() => window.Quorbo.waitingForKey(), { timeout: 30000 });
    assert.equal(await focused(tab), 'screen');
    await tab.keyboard.press('Tab');
    const next = await tab.evaluate(() => {
      const e = document.activeElement;
      const r = e.getBoundingClientRect();
      return { what: e.id || e.tagName + ':' + e.textContent.slice(0, 20), width: r.width, height: r.height };
    });
    assert.ok(next.width >= 8 && next.height >= 8, `Tab from the screen reaches a control one sees: ${JSON.stringify(next)}`);
    await tab.focus('#stop');
    await tab.keyboard.press('Enter');
    assert.match(await ended(tab), /^VELORIN stopped/);
    assert.equal(await focused(tab), 'run', 'the focus goes from the disabled Stop to Run');
    await tab.close();
  });
