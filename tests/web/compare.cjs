// What the tests of the programs through window.Quorbo.run share: a browser
// of the test file's own with the site open, and each case run on the same
// files by the Linux program of build/bin, compared in everything the two
// have in common: status, standard output, files, report, picture, and the
// sound to within a few least significant bits.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const h = require('./harness.cjs');
const { pcx } = require('./pcx.cjs');

const SOUND_TOLERANCE = 4; // least significant bits

// The test file's browser and tab, opened before its first case.
const site = { server: null, browser: null, tab: null };
function openBrowser() {
  test.before(async () => {
    site.server = await h.serve(h.SITE);
    site.browser = await h.launch();
    site.tab = await h.openSite(site.browser, site.server.url);
  });
  test.after(async () => {
    if (site.browser) await site.browser.close();
    if (site.server) site.server.close();
  });
  return site;
}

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
  const web = await h.runInBrowser(site.tab, { sound: sound ? 'capture' : 'none', ...options });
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

// The demo pictures and one of each kind PIXSHAU shows, made when a test
// file first asks for them.
function makePictures() {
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
}
let pictureSet = null;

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

// The page's keyboard, one key at a time whenever the program waits for one,
// as a person types.
async function runTyping(options, typed) {
  await h.startRun(site.tab, { ...options, keys: undefined });
  for (const key of typed) {
    await site.tab.waitForFunction(() => window.Quorbo.waitingForKey(), { timeout: 30000 });
    await site.tab.evaluate((k) => window.Quorbo.sendKeys(k), key);
  }
  return h.finishRun(site.tab);
}

module.exports = {
  openBrowser, sameSound, sameFiles, sameSoundAround, compare, demo, NAMES, smallSet, runTyping,
  get pictures() { return pictureSet ??= makePictures(); },
};
