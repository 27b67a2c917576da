// The browser build's speed, measured in headless Chromium on one core:
// how soon the page shows its first screen, and how fast SPKPLAY renders a
// 65,534-byte sample (about 47 s of sound at 11,025 bits a second) in fast
// pacing, the first time and once the engine has warmed up, beside the
// Linux program on the same file; and a person's first run, started 3 s
// after the page is ready in a fresh browser. Figures are printed and written to
// build-web/bench.json; nothing is asserted.
'use strict';

const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const h = require('../../tests/web/harness.cjs');

const RUNS = Number(process.env.QUORBO_BENCH_RUNS || 20);
const BYTES = 65534;
const WORD = 1732; // 11,025 bits a second

// A one-bit voice: runs of equal bits a few samples long, as the sign of
// band-limited speech gives (a seeded generator: every run the same file).
function speechLike() {
  const file = Buffer.alloc(BYTES + 2);
  file.writeUInt16LE(WORD, 0);
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
  let level = 0, left = 0;
  for (let i = 0; i < BYTES; ++i) {
    let byte = 0;
    for (let bit = 0; bit < 8; ++bit) {
      if (left-- <= 0) {
        level ^= 1;
        left = Math.floor(Math.log(1 - random()) / Math.log(0.7));
      }
      byte = (byte << 1) | level;
    }
    file[i + 2] = byte;
  }
  return file;
}

// Chromium pinned to one core: a wrapper that every process it starts
// inherits the affinity from.
function oneCoreChromium() {
  const chromium = h.findChromium();
  const taskset = ['/usr/bin/taskset', '/bin/taskset'].find((p) => fs.existsSync(p));
  if (!chromium || !taskset) return { path: chromium, pinned: false, dir: null };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-bench-'));
  const wrapper = path.join(dir, 'chromium');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ${taskset} -c 0 ${chromium} "$@"\n`, { mode: 0o755 });
  return { path: wrapper, pinned: true, dir };
}

// `use(browser, pinned)` on a fresh browser, pinned to one core when asked
// (and when taskset is there), closed afterwards.
async function withBrowser(pinned, use) {
  const chromium = pinned ? oneCoreChromium() : { path: h.findChromium(), pinned: false, dir: null };
  const saved = process.env.CHROMIUM;
  if (chromium.path) process.env.CHROMIUM = chromium.path;
  const browser = await h.launch();
  if (saved === undefined) delete process.env.CHROMIUM;
  else process.env.CHROMIUM = saved;
  try {
    return await use(browser, chromium.pinned);
  } finally {
    await browser.close();
    if (chromium.dir) fs.rmSync(chromium.dir, { recursive: true, force: true });
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// One browser's figures: the first screen, then the sample rendered RUNS
// times on fresh instances of the module.
async function measure(server, pinned) {
  return withBrowser(pinned, async (browser, onOneCore) => {
    const figures = { one_core: onOneCore };
    // The first screen: from the start of navigation to the first paint and
    // to both modules being compiled and ready to run.
    const tab = await browser.newPage();
    await tab.goto(server.url + 'index.html', { waitUntil: 'load' });
    await tab.waitForFunction(() => window.Quorbo && window.Quorbo.ready);
    Object.assign(figures, await tab.evaluate(async () => {
      await window.Quorbo.ready;
      // When the page became ready, as it marks it: this call may come later.
      const mark = performance.getEntriesByName('quorbo-ready')[0];
      const ready = mark ? mark.startTime : performance.now();
      const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
      return { first_contentful_paint_ms: paint ? paint.startTime : null, module_ready_ms: ready };
    }));
    const render = (runs) => tab.evaluate(async (b64, runs) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const out = [];
      for (let i = 0; i < runs; ++i) {
        const start = performance.now();
        const r = await window.Quorbo.run({ program: 'spkplay', args: ['BIG.$DT'], files: { 'BIG.$DT': data },
          sound: 'capture', clock: 'fast' });
        out.push({ ms: performance.now() - start, seconds: r.sound.length / 48000 });
      }
      // A run that plays nothing: the cost of a fresh instance and its start.
      const start = performance.now();
      await window.Quorbo.run({ program: 'spkplay', args: [], sound: 'none', clock: 'fast' });
      out.push({ ms: performance.now() - start, seconds: 0 });
      return out;
    }, speechLike().toString('base64'), runs);
    const times = await render(RUNS);
    const plays = times.slice(0, RUNS).map((p) => p.ms);
    figures.sound_seconds = times[0].seconds;
    figures.run_ms = plays.map((ms) => Math.round(ms * 10) / 10);
    figures.first_ms = plays[0];
    figures.early_ms = median(plays.slice(1, 5));
    figures.settled_ms = median(plays.slice(-5));
    figures.best_ms = Math.min(...plays);
    figures.empty_run_ms = times[RUNS].ms;
    // A later visit: Chromium keeps the module's optimised code with the
    // cached file, so a returning visitor's first run is fast at once.
    await new Promise((resolve) => setTimeout(resolve, 2000));
    await tab.goto(server.url + 'index.html', { waitUntil: 'load' });
    await tab.waitForFunction(() => window.Quorbo && window.Quorbo.ready);
    figures.revisit_first_ms = (await render(1))[0].ms;
    for (const k of ['first', 'early', 'settled', 'best', 'revisit_first'])
      figures[`${k}_times_real_time`] = figures.sound_seconds / (figures[`${k}_ms`] / 1000);
    await tab.close();
    return figures;
  });
}

// A person's first run: the page opened in a fresh browser, ready, then
// the sample rendered once, `idleMs` after that (the least time it takes to
// pick a file and press Run), as the page's own idle work allows.
async function measureUserFirst(server, pinned, idleMs) {
  return withBrowser(pinned, async (browser) => {
    const tab = await browser.newPage();
    await tab.goto(server.url + 'index.html', { waitUntil: 'load' });
    await tab.waitForFunction(() => window.Quorbo && window.Quorbo.ready);
    return await tab.evaluate(async (b64, idle) => {
      await window.Quorbo.ready;
      const mark = performance.getEntriesByName('quorbo-ready')[0];
      const ready = mark ? mark.startTime : performance.now();
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      await new Promise((resolve) => setTimeout(resolve, idle));
      const start = performance.now();
      const r = await window.Quorbo.run({ program: 'spkplay', args: ['BIG.$DT'], files: { 'BIG.$DT': data },
        sound: 'capture', clock: 'fast' });
      const ms = performance.now() - start;
      return { ready_ms: ready, started_after_ready_ms: start - ready, ms, seconds: r.sound.length / 48000,
        times_real_time: r.sound.length / 48000 / (ms / 1000) };
    }, speechLike().toString('base64'), idleMs);
  });
}

async function main() {
  if (!fs.existsSync(path.join(h.SITE, 'index.html'))) {
    console.log('bench/web: no site in ' + h.SITE + ' (make web builds it)');
    return;
  }
  const server = await h.serve(h.SITE, { cache: true });
  const figures = { runs: RUNS, bytes: BYTES, word: WORD };
  try {
    figures.user_first_one_core = [];
    for (let i = 0; i < 3; ++i) figures.user_first_one_core.push(await measureUserFirst(server, true, 3000));
    figures.one_core = await measure(server, true);
    figures.all_cores = await measure(server, false);
  } finally {
    server.close();
  }

  // The Linux program on the same file, its process start included.
  const spkplay = path.join(h.BIN, 'spkplay');
  if (fs.existsSync(spkplay)) {
    const dir = h.tempFolder({ 'BIG.$DT': speechLike() });
    const native = [];
    for (let i = 0; i < 5; ++i) {
      const start = process.hrtime.bigint();
      spawnSync('taskset', ['-c', '0', spkplay, 'BIG.$DT'], {
        cwd: dir, env: { ...process.env, QUORBO_CLOCK: 'fast', QUORBO_SOUND: path.join(dir, 'out.wav') },
      });
      native.push(Number(process.hrtime.bigint() - start) / 1e6);
    }
    fs.rmSync(dir, { recursive: true, force: true });
    figures.linux_median_ms = median(native);
    figures.linux_times_real_time = figures.one_core.sound_seconds / (figures.linux_median_ms / 1000);
  }

  const r = (v) => (typeof v === 'number' ? String(Math.round(v)) : '-');
  const c = figures.one_core, a = figures.all_cores;
  console.log('Quorbo kit in the browser: speed (headless Chromium; one core by taskset, and all cores)');
  console.log(`  first contentful paint        ${r(c.first_contentful_paint_ms)} ms   ${r(a.first_contentful_paint_ms)} ms`);
  console.log(`  modules compiled and ready    ${r(c.module_ready_ms)} ms   ${r(a.module_ready_ms)} ms   after navigation`);
  console.log(`  a 65,534-byte sample, ${Math.round(c.sound_seconds)} s of sound, fast pacing, captured: times real time`);
  for (const [what, key] of [['first run', 'first'], ['runs 2-5 (median)', 'early'],
    [`last 5 of ${RUNS} (median)`, 'settled'], ['best', 'best'], ['first run of a later visit', 'revisit_first']])
    console.log(`    ${what.padEnd(26)} ${r(c[`${key}_times_real_time`]).padStart(5)}x   ${r(a[`${key}_times_real_time`]).padStart(5)}x`);
  console.log(`  a run that plays nothing      ${r(c.empty_run_ms)} ms   ${r(a.empty_run_ms)} ms`);
  const u = figures.user_first_one_core;
  console.log('  a person\'s first run, 3 s after the page is ready, one core, fresh browser each:');
  console.log(`    page ready after navigation  ${u.map((x) => r(x.ready_ms) + ' ms').join(', ')}`);
  console.log(`    first run                    ${u.map((x) => r(x.times_real_time) + 'x').join(', ')}`);
  if (figures.linux_median_ms !== undefined)
    console.log(`  Linux spkplay on the same file: ${r(figures.linux_times_real_time)}x (${figures.linux_median_ms.toFixed(1)} ms, its process start included)`);
  if (!c.one_core) console.log('  (taskset is missing: the "one core" figures ran on all cores)');
  const out = path.join(h.KIT, 'build-web', 'bench.json');
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
