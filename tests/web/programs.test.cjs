// The programs through window.Quorbo.run in headless Chromium, each case run
// on the same files by the Linux program of build/bin: the same status,
// standard output, files, report and picture, and the same sound to within a
// few least significant bits.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const h = require('./harness.cjs');
const { pcx, patched } = require('./pcx.cjs');

const SOUND_TOLERANCE = 4; // least significant bits

let server, browser, tab;
test.before(async () => {
  server = await h.serve(h.SITE);
  browser = await h.launch();
  tab = await h.openSite(browser, server.url);
});
test.after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

function sameSound(actual, expected, what) {
  if (expected === null) {
    assert.equal(actual, null, `${what}: no sound on Linux`);
    return;
  }
  assert.ok(actual, `${what}: a sound`);
  assert.equal(actual.length, expected.length, `${what}: as many samples`);
  let worst = 0, at = -1, loud = 0;
  for (let i = 0; i < expected.length; ++i) {
    const d = Math.abs(actual[i] - expected[i]);
    if (d > worst) { worst = d; at = i; }
    loud = Math.max(loud, Math.abs(expected[i]));
  }
  assert.ok(loud > 1000, `${what}: the reference is not silence`);
  assert.ok(worst <= SOUND_TOLERANCE, `${what}: sample ${at} differs by ${worst}`);
}

function sameFiles(actual, expected, what) {
  assert.deepEqual(Object.keys(actual).sort(), Object.keys(expected).sort(), `${what}: file names`);
  for (const name of Object.keys(expected))
    assert.ok(Buffer.compare(actual[name], expected[name]) === 0, `${what}: ${name} differs`);
}

// Linux's standard error holds the program's own handle 2 and the kit's
// lines, each "program: ..."; the browser gives the two apart.
const KIT_LINE = /^(spkplay|velorin|pixshau|QUORBO\$): /;
function splitStderr(text) {
  const kit = [], own = [];
  for (const line of text.split(/(?<=\n)/)) (KIT_LINE.test(line) ? kit : own).push(line);
  return { kit: kit.map((l) => l.replace(/\n$/, '')), own: own.join('') };
}

// The parts of a sound between silences of 10 ms or more.
function segments(samples) {
  const parts = [];
  let start = -1, zeros = 0;
  for (let i = 0; i <= samples.length; ++i) {
    const silent = i === samples.length || samples[i] === 0;
    if (!silent) {
      if (start < 0) start = i;
      zeros = 0;
    } else if (start >= 0 && (++zeros >= 480 || i === samples.length)) {
      parts.push(samples.subarray(start, i - zeros + 1));
      start = -1;
    }
  }
  return parts;
}

function rms(samples) {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return Math.sqrt(sum / Math.max(1, samples.length));
}

// A program that starts children waits on the wall clock meanwhile, so what
// it sounds after a child is shifted by a time of its own on each run: the
// sound before the first child is compared sample by sample, each later part
// by its length and loudness.
function sameSoundAround(actual, expected, what) {
  if (expected === null || actual === null) return sameSound(actual, expected, what);
  const a = segments(actual), e = segments(expected);
  assert.equal(a.length, e.length, `${what}: as many parts between silences`);
  if (!e.length) return;
  sameSound(a[0], e[0], `${what}: first part`);
  for (let i = 1; i < e.length; ++i) {
    assert.ok(Math.abs(a[i].length - e[i].length) <= 2, `${what}: part ${i} lasts as long`);
    assert.ok(Math.abs(rms(a[i]) - rms(e[i])) <= 0.02 * rms(e[i]), `${what}: part ${i} as loud`);
  }
}

// Runs one case both ways and compares everything the two have in common.
async function compare(what, options, { sound = true, report = true } = {}) {
  const web = await h.runInBrowser(tab, { sound: sound ? 'capture' : 'none', ...options });
  const linux = h.runOnLinux({ ...options, sound, keys: options.keys || '' });
  assert.equal(web.status, linux.status, `${what}: status`);
  assert.equal(web.stdout.toString('latin1'), linux.stdout.toString('latin1'), `${what}: standard output`);
  const stderr = splitStderr(linux.stderr);
  assert.equal(web.stderr.toString('latin1'), stderr.own, `${what}: standard error`);
  sameFiles(web.files, linux.files, what);
  if (report) {
    // The browser keeps the report apart from the kit's other lines; each
    // part in Linux's order.
    const messages = new Set(web.messages);
    assert.deepEqual(web.report, stderr.kit.filter((l) => !messages.has(l)), `${what}: report`);
    assert.deepEqual(web.messages, stderr.kit.filter((l) => messages.has(l)), `${what}: the kit's other lines`);
  }
  if (sound && web.children.length) sameSoundAround(web.sound, linux.sound, `${what}: sound`);
  else if (sound) sameSound(web.sound, linux.sound, `${what}: sound`);
  if (linux.frame) {
    assert.ok(web.frame, `${what}: a picture`);
    assert.deepEqual([web.frame.width, web.frame.height], [linux.frame.width, linux.frame.height],
      `${what}: picture size`);
    assert.ok(Buffer.compare(web.frame.rgba, linux.frame.rgba) === 0, `${what}: picture pixels`);
  }
  return { web, linux };
}

const demo = () => h.demoSet();

test('SPKPLAY plays the demo sample as on Linux on every profile', async (t) => {
  for (const machine of ['xt', 'at', '386', '486']) {
    await t.test(machine, async () => {
      const { web } = await compare(`spkplay on ${machine}`,
        { program: 'spkplay', args: ['TT#1.$DT'], files: demo(), machine });
      assert.match(web.report[0], new RegExp(` on ${machine}: word 1732`));
    });
  }
});

test('SPKPLAY runs under its other name and finds a name in any letter case', async (t) => {
  for (const [program, name] of [['QUORBO$', 'tt#1.$dt'], ['spkplay', 'Tt#1.$Dt ']]) {
    await t.test(`${program} ${name}`, () =>
      compare(program, { program, args: [name], files: demo() }));
  }
});

test("SPKPLAY's own messages and statuses", async (t) => {
  const cases = [
    ['no argument', [], {}],
    ['missing file', ['NONE.$DT'], {}],
    ['empty file', ['EMPTY.$DT'], { 'EMPTY.$DT': Buffer.alloc(0) }],
    ['timing word only', ['WORD.$DT'], { 'WORD.$DT': Buffer.from([0xC4, 0x06]) }],
    ['a folder', ['SUB'], { 'SUB/X': Buffer.from('x') }],
  ];
  for (const [what, args, files] of cases)
    await t.test(what, () => compare(what, { program: 'spkplay', args, files }));
});

const pictures = (() => {
  const files = {};
  for (const name of fs.readdirSync(path.join(h.SITE, 'demo', 'pictures')))
    files[name] = fs.readFileSync(path.join(h.SITE, 'demo', 'pictures', name));
  const ring = (x, y) => Math.floor(Math.hypot(x - 150, y - 90) / 6) & 15;
  Object.assign(files, {
    'M13.PCX': pcx({ width: 320, height: 200, pixel: (x, y) => (x + 2 * y) & 255 }),
    'M13SMALL.PCX': pcx({ width: 100, height: 60, pixel: (x, y) => (x * y) & 255 }),
    'M13WIDE.PCX': pcx({ width: 400, height: 240, pixel: (x, y) => (x ^ y) & 255 }),
    'M12.PCX': pcx({ width: 640, height: 480, bits: 1, planes: 4, pixel: ring }),
    'M10.PCX': pcx({ width: 640, height: 350, bits: 1, planes: 4, pixel: ring }),
    'M0E.PCX': pcx({ width: 640, height: 200, bits: 1, planes: 4, pixel: ring }),
    'M0D.PCX': pcx({ width: 320, height: 200, bits: 1, planes: 4, pixel: ring }),
    'V3.PCX': pcx({ width: 320, height: 200, bits: 1, planes: 4, version: 3, pixel: ring }),
    'MONO.PCX': pcx({ width: 640, height: 480, bits: 1, planes: 1, pixel: (x, y) => (x >> 4 ^ y >> 4) & 1 }),
    'RAW.PCX': pcx({ width: 320, height: 200, encoded: false, pixel: (x) => x & 255 }),
    'TALL.PCX': pcx({ width: 200, height: 600, bits: 1, planes: 4, pixel: ring }),
  });
  return files;
})();

test('PIXSHAU shows each kind of picture as the Linux PNG holds it', async (t) => {
  for (const name of Object.keys(pictures)) {
    await t.test(name, async () => {
      const { web, linux } = await compare(name, { program: 'pixshau', args: [name], files: pictures },
        { sound: false });
      assert.ok(linux.frame, `${name}: Linux drew a picture`);
      assert.notEqual(web.frame.width, 720, `${name}: a graphics mode`);
    });
  }
});

test('PIXSHAU on hostile and missing files', async (t) => {
  const good = pictures['M13SMALL.PCX'];
  const planar = pictures['M0D.PCX'];
  const files = {
    'NOTPCX.PCX': Buffer.from('not a picture'),
    'EMPTY.PCX': Buffer.alloc(0),
    'SHORT.PCX': good.subarray(0, 10),
    'HEADER.PCX': good.subarray(0, 128),
    'TRUNC.PCX': good.subarray(0, 600),
    'NOMARK.PCX': pcx({ width: 100, height: 60, palette256: false }),
    'HUGEW.PCX': patched(good, 8, [0xFF, 0x7F]),
    'NEGH.PCX': patched(good, 10, [0x00, 0x80]),
    'NEGPLANE.PCX': patched(planar, 65, [0xFC]),
    'MANYPL.PCX': patched(planar, 65, [0x0C]),
    'HUGEBPL.PCX': patched(planar, 66, [0xFF, 0x7F]),
    'ZEROBPL.PCX': patched(planar, 66, [0x00, 0x00]),
    'BITS24.PCX': patched(good, 3, [24]),
    'RUNS.PCX': Buffer.concat([good.subarray(0, 128), Buffer.alloc(4000, 0xFF)]),
  };
  const names = ['NOTPCX', 'empty.pcx', 'missing', 'nothing.here', ...Object.keys(files).slice(2)];
  for (const name of names)
    await t.test(name, () => compare(name, { program: 'pixshau', args: [name], files }, { sound: false }));
});

// The sample set of the Linux tests' kind: small files of words of their own.
const NAMES = [];
for (const [prefix, count, ext] of [['EE', 9, '.$DT'], ['GR', 7, '.$MS'], ['JI', 10, '.$MS'],
  ['NT', 11, '.$DT'], ['SP', 7, '.$DT'], ['YS', 17, '.$DT']])
  for (let n = 1; n <= count; ++n) NAMES.push(`${prefix}#${n}${ext}`);

function smallSet(words = (i) => (0x0100 + 37 * i * 13) & 0xFFFF) {
  const files = { 'TT#1.$DT': Buffer.concat([Buffer.from([0x31, 0x00]), Buffer.alloc(40, 0x55)]) };
  NAMES.forEach((name, i) => {
    const w = words(i);
    files[name] = Buffer.concat([Buffer.from([w & 0xFF, w >> 8]), Buffer.alloc(5, i)]);
  });
  return files;
}

test('VELORIN with keys from a pipe patches as on Linux', async (t) => {
  const cases = [
    ['-x', demo],
    ['+x', demo],
    ['-x', demo, 'xt'],
    ['+ x', () => smallSet(), '486'],
    ['--+ x', () => smallSet()],
    ['++++', () => smallSet()], // the keys end: Ctrl-C, nothing patched
    ['\x1b', () => smallSet()],
    ['-\x03', () => smallSet()],
    ['', () => smallSet()],
    ['\x00\x48-x', () => smallSet()],
    [' \r', () => smallSet((i) => (i * 4099) & 0xFFFF)],
    ['-'.repeat(6) + 'q', () => smallSet((i) => 0xFFF0 + (i % 16))],
  ];
  for (const [keys, files, machine = 'at'] of cases) {
    await t.test(`${JSON.stringify(keys)} on ${machine}`, async () => {
      const { web, linux } = await compare(`velorin ${JSON.stringify(keys)} on ${machine}`,
        { program: 'velorin', keys, files: files(), machine });
      const replays = [...keys].filter((k) => '-+ '.includes(k)).length;
      assert.equal(web.children.length, linux.children.length, 'as many plays');
      assert.ok(web.children.length >= Math.min(1, replays), 'the sample was played');
      web.children.forEach((child, i) => {
        assert.equal(child.program, 'QUORBO$');
        assert.deepEqual(child.args, ['TT#1.$DT']);
        assert.equal(child.status, 0);
        sameSound(child.sound, linux.children[i].sound, `play ${i + 1}`);
      });
    });
  }
});

test("VELORIN's own messages on a folder that lacks files", async (t) => {
  const noTest = smallSet();
  delete noTest['TT#1.$DT'];
  const noPatch = smallSet();
  delete noPatch['JI#7.$MS'];
  for (const [what, files, keys] of [['no TT#1.$DT', noTest, 'x'], ['no JI#7.$MS', noPatch, '-x'],
    ['no files at all', {}, '-x']]) {
    await t.test(what, async () => {
      const { web } = await compare(what, { program: 'velorin', keys, files });
      assert.match(web.stdout.toString('latin1'), /Es fehlt die Datei/);
      assert.equal(web.hints.length, 1, 'one English line for the page');
      assert.match(web.hints[0], /^the file \S+ is missing here/);
    });
  }
});

test('VELORIN with a COMSPEC that names no program: runtime error 76', async () => {
  const programPath = path.join(h.BIN, 'velorin');
  const { web } = await compare('bad COMSPEC', {
    program: 'velorin', keys: 'x', files: smallSet(), env: { COMSPEC: 'C:\\NOWHERE\\CMD.COM' }, programPath,
  });
  assert.equal(web.status, 76);
  assert.ok(web.files['ERRORINF.$$$'], 'ERRORINF.$$$ written');
});

test('--help, --version and bad settings as on Linux', async (t) => {
  const cases = [
    ['spkplay', ['--help'], {}], ['velorin', ['--version'], {}], ['pixshau', ['--help'], {}],
    ['spkplay', ['TT#1.$DT'], { QUORBO_MACHINE: 'z80' }],
    ['velorin', [], { QUORBO_VERBOSE: '2' }],
    ['pixshau', ['X'], { QUORBO_CLOCK: 'slow' }],
    ['spkplay', ['TT#1.$DT'], { QUORBO_MACHIN: 'xt', QUORBO_VERBOS: '1' }],
  ];
  for (const [program, args, env] of cases) {
    await t.test(`${program} ${args.join(' ')} ${JSON.stringify(env)}`, async () => {
      const machine = env.QUORBO_MACHINE;
      const clock = env.QUORBO_CLOCK;
      await compare(program, { program, args, env, machine, clock, files: demo(), keys: '' },
        { sound: false });
    });
  }
});

// The page's keyboard, one key at a time whenever the program waits for one,
// as a person types.
async function runTyping(options, typed) {
  await h.startRun(tab, { ...options, keys: undefined });
  for (const key of typed) {
    await tab.waitForFunction(() => window.Quorbo.waitingForKey(), { timeout: 30000 });
    await tab.evaluate((k) => window.Quorbo.sendKeys(k), key);
  }
  return h.finishRun(tab);
}

test('runs that wait (keys from the page, a child waited for) give the same results', async (t) => {
  const cases = [
    ['velorin', [], '-x', demo, 'at'],
    ['velorin', [], '+ +x', () => smallSet(), '386'],
    ['velorin', [], '\x1b', () => smallSet(), 'xt'],
  ];
  for (const [program, args, typed, files, machine] of cases) {
    await t.test(`${program} ${JSON.stringify(typed)} on ${machine}`, async () => {
      const set = files();
      const web = await runTyping({ program, args, files: set, machine, clock: 'fast', sound: 'capture' }, typed);
      const linux = h.runOnLinux({ program, args, files: set, machine, keys: typed });
      assert.equal(web.status, linux.status, 'status');
      assert.equal(web.stdout.toString('latin1'), linux.stdout.toString('latin1'), 'standard output');
      sameFiles(web.files, linux.files, 'files');
      assert.equal(web.children.length, linux.children.length, 'as many plays');
      web.children.forEach((child, i) => sameSound(child.sound, linux.children[i].sound, `play ${i + 1}`));
    });
  }
  await t.test('spkplay paced to the clock', () =>
    compare('spkplay realtime', { program: 'spkplay', args: ['TT#1.$DT'], files: demo(), clock: 'realtime' }));
  await t.test('pixshau with keys from the page', async () => {
    const files = { 'M12.PCX': pictures['M12.PCX'] };
    const web = await h.runInBrowser(tab, { program: 'pixshau', args: ['M12.PCX'], files, sound: 'none', clock: 'fast', keys: undefined });
    const linux = h.runOnLinux({ program: 'pixshau', args: ['M12.PCX'], files, sound: false });
    assert.equal(web.status, 0);
    assert.ok(Buffer.compare(web.frame.rgba, linux.frame.rgba) === 0, 'picture pixels');
  });
});

test('the port trace is the one Linux writes, a child\'s its own', async (t) => {
  for (const [program, args, keys, machine] of [['spkplay', ['TT#1.$DT'], '', 'xt'], ['pixshau', ['M0D.PCX'], '', 'at'],
    ['velorin', [], '-x', '486']]) {
    await t.test(program, async () => {
      const files = { ...smallSet(), 'M0D.PCX': pictures['M0D.PCX'] };
      const web = await h.runInBrowser(tab, { program, args, files, keys, machine, trace: true, sound: 'none' });
      const linux = h.runOnLinux({ program, args, files, keys, machine, trace: true, sound: false, picture: false });
      assert.ok(linux.trace.length > 1000, 'Linux traced the ports');
      if (program === 'velorin') {
        // Time moves on by the wall time a child took: after the first play
        // the same events come at times of their own.
        const events = (trace) => trace.replace(/^\d+ /gm, '');
        assert.equal(events(web.trace), events(linux.trace), 'the events');
      } else {
        assert.equal(web.trace, linux.trace, 'the trace');
      }
      assert.equal(web.children.length, program === 'velorin' ? 2 : 0);
      web.children.forEach((child, i) => assert.equal(child.trace, linux.children[i].trace, `play ${i + 1}'s trace`));
    });
  }
});
