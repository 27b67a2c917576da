// What the browser tests and the benchmark share: the built site served on
// 127.0.0.1, Debian's Chromium headless through puppeteer-core, and the Linux
// programs of build/bin run on the same files for comparison.
'use strict';

const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const KIT = path.resolve(__dirname, '..', '..');
const SITE = process.env.QUORBO_SITE || path.join(KIT, 'build-web', 'site');
const BIN = process.env.QUORBO_BIN || path.join(KIT, 'build', 'bin');

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.wasm': 'application/wasm', '.json': 'application/json',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json',
};

// A static server for `root` on a free port of 127.0.0.1; with `cache`, the
// browser may keep what it fetched (and its compiled code) for an hour.
function serve(root, { cache = false } = {}) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    let file = path.join(root, decodeURIComponent(url.pathname));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    if (file.endsWith('/')) file = path.join(file, 'index.html');
    fs.readFile(file, (err, data) => {
      if (err) {
        res.writeHead(404).end('not found');
        return;
      }
      res.writeHead(200, {
        'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
        'Cache-Control': cache ? 'max-age=3600' : 'no-store',
      });
      res.end(data);
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => server.close(),
        // Gone at once, its open connections too: as a server that is down.
        stop: () => new Promise((done) => {
          server.close(done);
          server.closeAllConnections();
        }),
      });
    });
  });
}

// The browser the tests drive: QUORBO_BROWSER=chromium (the default) or
// firefox (Debian's Firefox ESR, over WebDriver BiDi).
const ENGINE = process.env.QUORBO_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(ENGINE)) throw new Error(`QUORBO_BROWSER: ${ENGINE} is neither chromium nor firefox`);

function findCommand(names) {
  for (const name of names) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

function findChromium() {
  return process.env.CHROMIUM || findCommand(['chromium', 'chromium-browser', 'google-chrome', 'google-chrome-stable']);
}

function findFirefox() {
  return process.env.FIREFOX || findCommand(['firefox-esr', 'firefox']);
}

// The browser, its profile folder removed when it is closed.
function removingOnClose(browser, profile) {
  const close = browser.close.bind(browser);
  browser.close = async () => {
    try {
      await close();
    } finally {
      fs.rmSync(profile, { recursive: true, force: true });
    }
  };
  return browser;
}

// Headless Firefox with a fresh profile: sound may start without a
// gesture (as Chromium's --autoplay-policy lets it).
async function launchFirefox(extraArgs) {
  const puppeteer = require('puppeteer-core');
  const executablePath = findFirefox();
  if (!executablePath) throw new Error('no Firefox found: install firefox-esr or set FIREFOX');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-firefox-'));
  const autoplay = extraArgs.includes('--autoplay-policy=no-user-gesture-required');
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath, headless: true, userDataDir: profile,
    extraPrefsFirefox: autoplay ? { 'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0 } : {},
  });
  return removingOnClose(browser, profile);
}

// The browser headless with a fresh profile that is removed on close.
async function launch(extraArgs = []) {
  if (ENGINE === 'firefox') return launchFirefox(extraArgs);
  const puppeteer = require('puppeteer-core');
  const executablePath = findChromium();
  if (!executablePath) throw new Error('no Chromium found: install chromium or set CHROMIUM');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-chromium-'));
  // Headless Chromium still makes its address bar's suggestion popup, a page
  // of its own in a renderer of its own (about 0.4 s of CPU a launch) that
  // no test can see: left out.
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup',
    `--user-data-dir=${profile}`, ...extraArgs,
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath, headless: true, args, pipe: true });
  return removingOnClose(browser, profile);
}

// A page of the site with window.Quorbo ready; errors on the page are kept.
async function openSite(browser, url, page = 'index.html') {
  const tab = await browser.newPage();
  tab.pageErrors = [];
  tab.on('pageerror', (e) => tab.pageErrors.push(String(e)));
  await tab.goto(url + page, { waitUntil: 'load' });
  await tab.waitForFunction(() => window.Quorbo && window.Quorbo.ready);
  await tab.evaluate(() => window.Quorbo.ready);
  return tab;
}

// Starts Quorbo.run in the page, with the files passed as base64 so that the
// bytes cross the protocol unchanged; finishRun() then takes its result.
async function startRun(tab, options) {
  const files = {};
  for (const [name, data] of Object.entries(options.files || {}))
    files[name] = Buffer.from(data).toString('base64');
  await tab.evaluate((opts, encodedFiles) => {
    // The engine's own decoder where it has one: a character at a time
    // costs a run of the demo set tens of milliseconds.
    const toBytes = (b64) => (Uint8Array.fromBase64 ? Uint8Array.fromBase64(b64) :
      Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)));
    const files = {};
    for (const [name, b64] of Object.entries(encodedFiles)) files[name] = toBytes(b64);
    window.testRun = window.Quorbo.run({ ...opts, files });
    window.testRun.catch(() => {});
  }, { ...options, files: undefined }, files);
}

async function runInBrowser(tab, options) {
  await startRun(tab, options);
  return finishRun(tab);
}

async function finishRun(tab) {
  const result = await tab.evaluate(async () => {
    const toBase64 = (bytes) => {
      const u8 = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      if (u8.toBase64) return u8.toBase64();
      let s = '';
      for (let i = 0; i < u8.length; i += 0x8000) s += String.fromCharCode(...u8.subarray(i, i + 0x8000));
      return btoa(s);
    };
    const r = await window.testRun;
    const out = {
      status: r.status, stdout: toBase64(r.stdout), stderr: toBase64(r.stderr),
      report: r.report, plays: r.plays, messages: r.messages, hints: r.hints, trace: r.trace,
      files: Object.fromEntries(Object.entries(r.files).map(([k, v]) => [k, toBase64(v)])),
      sound: r.sound ? toBase64(r.sound) : null,
      frame: r.frame ? { width: r.frame.width, height: r.frame.height, rgba: toBase64(r.frame.rgba) } : null,
    };
    const children = (list) => list.map((c) => ({
      program: c.program, args: c.args, status: c.status, trace: c.trace,
      sound: c.sound ? toBase64(c.sound) : null, children: children(c.children),
    }));
    out.children = children(r.children);
    return out;
  });
  const decode = (b64) => Buffer.from(b64, 'base64');
  const samples = (b64) => {
    const b = decode(b64);
    return new Int16Array(b.buffer, b.byteOffset, b.length / 2);
  };
  const children = (list) => list.map((c) => ({
    ...c, sound: c.sound === null ? null : samples(c.sound), children: children(c.children),
  }));
  return {
    ...result,
    stdout: decode(result.stdout),
    stderr: decode(result.stderr),
    files: Object.fromEntries(Object.entries(result.files).map(([k, v]) => [k, decode(v)])),
    sound: result.sound === null ? null : samples(result.sound),
    frame: result.frame && { ...result.frame, rgba: decode(result.frame.rgba) },
    children: children(result.children),
  };
}

// ---- the Linux programs on the same files

function tempFolder(files = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-web-test-'));
  for (const [name, data] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), data);
  }
  return dir;
}

function readFolder(dir, prefix = '', out = {}) {
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) readFolder(full, prefix + entry.name + '/', out);
    else if (entry.isFile()) out[prefix + entry.name] = fs.readFileSync(full);
  }
  return out;
}

// A WAV file's 16-bit mono samples.
function wavSamples(file) {
  const b = fs.readFileSync(file);
  let at = 12;
  while (at + 8 <= b.length) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'data') {
      const data = b.subarray(at + 8, at + 8 + size);
      return new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + data.length));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(file + ': no data chunk');
}

// A PNG file as RGBA rows: 8-bit RGB, RGBA, grey or palette images (any
// palette depth), not interlaced; all the kit writes.
function pngRgba(file) {
  const zlib = require('zlib');
  const b = fs.readFileSync(file);
  let at = 8;
  let width = 0, height = 0, depth = 0, type = 0, palette = null;
  const data = [];
  while (at < b.length) {
    const size = b.readUInt32BE(at);
    const id = b.toString('latin1', at + 4, at + 8);
    const body = b.subarray(at + 8, at + 8 + size);
    if (id === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      depth = body[8];
      type = body[9];
      if (body[12] !== 0) throw new Error(file + ': interlaced');
    } else if (id === 'PLTE') {
      palette = body;
    } else if (id === 'IDAT') {
      data.push(body);
    }
    at += 12 + size;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const bpp = Math.max(1, (channels * depth) >> 3);
  const stride = (width * channels * depth + 7) >> 3;
  const rows = Buffer.alloc(stride * height);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let x = 0; x < stride; ++x) {
      const a = x >= bpp ? line[x - bpp] : 0, up = prev[x], c = x >= bpp ? prev[x - bpp] : 0;
      let add = 0;
      if (filter === 1) add = a;
      else if (filter === 2) add = up;
      else if (filter === 3) add = (a + up) >> 1;
      else if (filter === 4) {
        const p = a + up - c, pa = Math.abs(p - a), pb = Math.abs(p - up), pc = Math.abs(p - c);
        add = pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      line[x] = (line[x] + add) & 0xFF;
    }
    line.copy(rows, y * stride);
    prev = line;
  }
  const out = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const o = (y * width + x) * 4;
      const row = y * stride;
      if (type === 3) {
        const bit = x * depth;
        const index = (rows[row + (bit >> 3)] >> (8 - depth - (bit & 7))) & ((1 << depth) - 1);
        palette.copy(out, o, index * 3, index * 3 + 3);
        out[o + 3] = 255;
      } else if (type === 2 || type === 6) {
        const i = row + x * channels;
        out[o] = rows[i]; out[o + 1] = rows[i + 1]; out[o + 2] = rows[i + 2];
        out[o + 3] = type === 6 ? rows[i + 3] : 255;
      } else {
        const v = rows[row + x * channels];
        out[o] = out[o + 1] = out[o + 2] = v;
        out[o + 3] = type === 4 ? rows[row + x * channels + 1] : 255;
      }
    }
  }
  return { width, height, rgba: out };
}

// Runs build/bin/PROGRAM in a copy of `files`, with keys on standard input,
// and collects what the browser's run gives: status, standard output, the
// folder afterwards, the sound file and numbered children's sound files, and
// the PNG of the last picture.
function runOnLinux({ program, args = [], files = {}, keys = '', machine = 'at', env = {},
  sound = true, picture = true, trace = false }) {
  const dir = tempFolder(files);
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-web-linux-'));
  const environment = {
    PATH: `${BIN}:/usr/bin:/bin`, HOME: os.tmpdir(), LANG: 'C.UTF-8',
    QUORBO_MACHINE: machine, QUORBO_CLOCK: 'fast', QUORBO_VERBOSE: '1',
    QUORBO_SOUND: sound ? path.join(out, 'sound.wav') : 'none',
    QUORBO_VIDEO: picture ? path.join(out, 'screen.png') : 'none',
    ...(trace ? { QUORBO_TRACE: path.join(out, 'trace') } : {}),
    ...env,
  };
  const r = spawnSync(path.join(BIN, program), args, {
    cwd: dir, env: environment, input: Buffer.from(keys, 'latin1'), maxBuffer: 1 << 26,
  });
  const result = {
    status: r.status === null ? 128 + os.constants.signals[r.signal] : r.status,
    stdout: r.stdout, stderr: r.stderr.toString('latin1'),
    files: readFolder(dir), sound: null, children: [], frame: null,
  };
  const soundFile = path.join(out, 'sound.wav');
  if (fs.existsSync(soundFile)) result.sound = wavSamples(soundFile);
  for (let n = 1; fs.existsSync(path.join(out, `sound.${n}.wav`)) ||
    fs.existsSync(path.join(out, `sound.${n + 1}.wav`)); ++n) {
    const f = path.join(out, `sound.${n}.wav`);
    result.children.push({ sound: fs.existsSync(f) ? wavSamples(f) : null });
  }
  if (fs.existsSync(path.join(out, 'screen.png'))) result.frame = pngRgba(path.join(out, 'screen.png'));
  if (trace) {
    result.trace = fs.readFileSync(path.join(out, 'trace'), 'latin1');
    for (let n = 1; fs.existsSync(path.join(out, `trace.${n}`)); ++n)
      (result.children[n - 1] || (result.children[n - 1] = {})).trace = fs.readFileSync(path.join(out, `trace.${n}`), 'latin1');
  }
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(out, { recursive: true, force: true });
  return result;
}

function demoSet() {
  const dir = path.join(SITE, 'demo', 'samples');
  const files = {};
  for (const name of fs.readdirSync(dir)) files[name] = fs.readFileSync(path.join(dir, name));
  return files;
}

module.exports = {
  KIT, SITE, BIN, ENGINE, serve, findChromium, findFirefox, launch, openSite, runInBrowser, startRun, finishRun, runOnLinux,
  tempFolder,
  readFolder, wavSamples, pngRgba, demoSet,
};
