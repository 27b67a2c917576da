// The browser build's speed, measured in headless Chromium on one core:
// how soon the page shows its first screen, and how fast SPKPLAY renders a
// 65,534-byte sample (about 47 s of sound at 11,025 bits a second) in fast
// pacing, the first time and once the engine has warmed up, beside the
// Linux program on the same file, run on the same core in turns with the
// browser's runs; and a person's first run, started 3 s after the page is
// ready in a fresh browser. The core is QUORBO_BENCH_CORE, or else the least
// busy one over half a second before the first figure. Figures are printed
// and written to build-web/bench.json; nothing is asserted.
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

const TASKSET = ['/usr/bin/taskset', '/bin/taskset'].find((p) => fs.existsSync(p));

// Each core's busy and total time so far, from /proc/stat.
function coreTimes() {
  const times = new Map();
  for (const line of fs.readFileSync('/proc/stat', 'utf8').split('\n')) {
    const m = /^cpu(\d+)\s+(.*)$/.exec(line);
    if (!m) continue;
    const v = m[2].trim().split(/\s+/).map(Number);
    const total = v.reduce((a, b) => a + b, 0);
    times.set(Number(m[1]), { busy: total - v[3] - (v[4] || 0), total });
  }
  return times;
}

// The core the figures are measured on, and how busy it was before.
function chooseCore() {
  if (process.env.QUORBO_BENCH_CORE) return { core: Number(process.env.QUORBO_BENCH_CORE), load: null };
  const before = coreTimes();
  spawnSync('sleep', ['0.5']);
  const after = coreTimes();
  let best = { core: 0, load: null };
  for (const [core, a] of after) {
    const b = before.get(core);
    if (!b || a.total === b.total) continue;
    const load = (a.busy - b.busy) / (a.total - b.total);
    if (best.load === null || load < best.load) best = { core, load };
  }
  return best;
}

let CORE = 0;

// Chromium pinned to the chosen core: a wrapper that every process it
// starts inherits the affinity from.
function oneCoreChromium() {
  const chromium = h.findChromium();
  if (!chromium || !TASKSET) return { path: chromium, pinned: false, dir: null };
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quorbo-bench-'));
  const wrapper = path.join(dir, 'chromium');
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec ${TASKSET} -c ${CORE} ${chromium} "$@"\n`, { mode: 0o755 });
  return { path: wrapper, pinned: true, dir };
}

// The Linux program once on the same file, on the chosen core: its
// milliseconds, its process start included.
function linuxRun(spkplay, dir) {
  const start = process.hrtime.bigint();
  const argv = TASKSET ? [TASKSET, ['-c', String(CORE), spkplay, 'BIG.$DT']] : [spkplay, ['BIG.$DT']];
  spawnSync(argv[0], argv[1], {
    cwd: dir, env: { ...process.env, QUORBO_CLOCK: 'fast', QUORBO_SOUND: path.join(dir, 'out.wav') },
  });
  return Number(process.hrtime.bigint() - start) / 1e6;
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
// times on fresh instances of the module, each run followed by one of
// `between` (the Linux program's) when given.
async function measure(server, pinned, between) {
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
    const render = (runs, empty) => tab.evaluate(async (b64, runs, empty) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const out = [];
      for (let i = 0; i < runs; ++i) {
        const start = performance.now();
        const r = await window.Quorbo.run({ program: 'spkplay', args: ['BIG.$DT'], files: { 'BIG.$DT': data },
          sound: 'capture', clock: 'fast' });
        out.push({ ms: performance.now() - start, seconds: r.sound.length / 48000 });
      }
      if (!empty) return out;
      // A run that plays nothing: the cost of a fresh instance and its start.
      const start = performance.now();
      await window.Quorbo.run({ program: 'spkplay', args: [], sound: 'none', clock: 'fast' });
      out.push({ ms: performance.now() - start, seconds: 0 });
      return out;
    }, speechLike().toString('base64'), runs, empty);
    let times = [];
    if (between) {
      for (let i = 0; i < RUNS; ++i) {
        times = times.concat(await render(1, i + 1 === RUNS));
        between();
      }
    } else {
      times = await render(RUNS, true);
    }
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
    figures.revisit_first_ms = (await render(1, false))[0].ms;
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
  const chosen = chooseCore();
  CORE = chosen.core;
  const server = await h.serve(h.SITE, { cache: true });
  const figures = { runs: RUNS, bytes: BYTES, word: WORD, core: CORE, core_busy_before: chosen.load };
  // The Linux program on the same file, in turns with the browser's runs.
  const spkplay = path.join(h.BIN, 'spkplay');
  const native = [];
  const dir = fs.existsSync(spkplay) ? h.tempFolder({ 'BIG.$DT': speechLike() }) : null;
  try {
    figures.user_first_one_core = [];
    for (let i = 0; i < 3; ++i) figures.user_first_one_core.push(await measureUserFirst(server, true, 3000));
    figures.one_core = await measure(server, true, dir ? () => native.push(linuxRun(spkplay, dir)) : null);
    figures.all_cores = await measure(server, false, null);
  } finally {
    server.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  }
  if (native.length) {
    figures.linux_ms = native.map((ms) => Math.round(ms * 10) / 10);
    figures.linux_median_ms = median(native);
    figures.linux_times_real_time = figures.one_core.sound_seconds / (figures.linux_median_ms / 1000);
  }

  const r = (v) => (typeof v === 'number' ? String(Math.round(v)) : '-');
  const c = figures.one_core, a = figures.all_cores;
  const busy = chosen.load === null ? '' : `, ${Math.round(chosen.load * 100)} % busy before`;
  console.log(`Quorbo kit in the browser: speed (headless Chromium; core ${CORE} by taskset${busy}, and all cores)`);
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
    console.log(`  Linux spkplay on the same file, in turns with the one-core runs: ${r(figures.linux_times_real_time)}x (median ${figures.linux_median_ms.toFixed(1)} ms of ${native.length}, its process start included)`);
  if (!c.one_core) console.log('  (taskset is missing: the "one core" figures ran on all cores)');
  const out = path.join(h.KIT, 'build-web', 'bench.json');
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, JSON.stringify(figures, null, 2) + '\n');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
