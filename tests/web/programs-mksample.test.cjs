// mksample's command line through Quorbo.run against the Linux mksample, and
// the files that the settings QUORBO_SOUND and QUORBO_TRACE name, written
// into the folder as the Linux programs write them.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const h = require('./harness.cjs');
const c = require('./compare.cjs');

const site = c.openBrowser();
const { compare, demo, smallSet } = c;

// Two seconds of a gliding tone (or a steady one) at 22,050 Hz, as 16-bit PCM.
function toneWav(rate = 22050, seconds = 2, steady = 0) {
  const n = rate * seconds;
  const wav = Buffer.alloc(44 + n * 2);
  wav.write('RIFF', 0); wav.writeUInt32LE(36 + n * 2, 4); wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16); wav.writeUInt16LE(1, 20); wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24); wav.writeUInt32LE(rate * 2, 28); wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34); wav.write('data', 36); wav.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; ++i)
    wav.writeInt16LE(Math.round(12000 * Math.sin(2 * Math.PI * (steady || 60 + i / 400) * i / rate)), 44 + i * 2);
  return wav;
}

function mksampleOnLinux(args, files) {
  const dir = h.tempFolder(files);
  const r = spawnSync(path.join(h.BIN, 'mksample'), args, { cwd: dir, env: { PATH: '/usr/bin:/bin', LANG: 'C.UTF-8' } });
  const out = { status: r.status, stdout: r.stdout.toString('latin1'), stderr: r.stderr.toString('latin1'),
    files: h.readFolder(dir) };
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

test("mksample through Quorbo.run: Linux's statuses, messages and files", async (t) => {
  const files = { 'in.wav': toneWav(), 'low.wav': toneWav(22050, 2, 30), 'junk.wav': Buffer.from('junk') };
  const cases = [
    [[]], [['a']], [['--help']], [['-h']], [['--version']], [['--rate']], [['--rate', 'abc', 'in.wav', 'O.$DT']],
    [['--rate', '291', 'in.wav', 'O.$DT']], [['--rate', '500000', 'in.wav', 'O.$DT']],
    [['--rate=12x', 'in.wav', 'O.$DT']], [['-x', 'in.wav', 'O.$DT']], [['none.wav', 'O.$DT']],
    [['junk.wav', 'O.$DT']],
    // The kit's writer, as on Linux: a missing folder, the input itself.
    [['in.wav', 'NOPE/X.$DT']], [['in.wav', 'in.wav']], [['in.wav', './in.wav']],
    // Below the browser's renderer: a low tone, well inside the band.
    [['low.wav', 'OUT.$DT', '--rate', '292'], 5], [['low.wav', 'OUT.$DT', '--rate', '1000'], 5],
    [['in.wav', 'OUT.$DT', '--rate=192000'], 2], [['in.wav', 'OUT.$DT'], 2],
  ];
  for (const [args, tolerance] of cases) {
    await t.test(args.join(' ') || '(no arguments)', async () => {
      const web = await h.runInBrowser(site.tab, { program: 'mksample', args, files });
      const linux = mksampleOnLinux(args, files);
      assert.equal(web.status, linux.status, 'status');
      assert.equal(web.stdout.toString('latin1'), linux.stdout, 'standard output');
      assert.equal(web.stderr.toString('latin1'), linux.stderr, 'standard error');
      assert.deepEqual(Object.keys(web.files).sort(), Object.keys(linux.files).sort(), 'the files');
      if (tolerance === undefined) return;
      const a = web.files['OUT.$DT'], b = linux.files['OUT.$DT'];
      assert.equal(a.length, b.length, 'as many bytes');
      assert.deepEqual([...a.subarray(0, 2)], [...b.subarray(0, 2)], 'the timing word');
      // The two resamplers differ: a crossing may move by a bit here and
      // there, no more.
      let differing = 0;
      for (let i = 2; i < b.length; ++i) for (let bit = 0; bit < 8; ++bit) differing += (a[i] ^ b[i]) >> bit & 1;
      const bits = (b.length - 2) * 8;
      assert.ok(differing <= bits * tolerance / 100, `${differing} of ${bits} bits differ`);
    });
  }
});

test('QUORBO_SOUND and QUORBO_TRACE files in the folder, byte for byte as on Linux', async (t) => {
  const cases = [
    ['spkplay', ['TT#1.$DT'], '', demo(), { QUORBO_SOUND: 'OUT.WAV', QUORBO_TRACE: 'TRACE.TXT' }],
    ['spkplay', ['TT#1.$DT'], '', demo(), { QUORBO_SOUND: 'sub/out.wav', QUORBO_MACHINE: 'xt' }],
    ['pixshau', ['M0D.PCX'], '', { 'M0D.PCX': c.pictures['M0D.PCX'] }, { QUORBO_SOUND: 'NEVER.WAV', QUORBO_TRACE: 'T' }],
    // A run that ends before it touches a port: its trace is an empty file.
    ['pixshau', ['NONE.PCX'], '', { 'M0D.PCX': c.pictures['M0D.PCX'] }, { QUORBO_SOUND: 'NEVER.WAV', QUORBO_TRACE: 'E' }],
  ];
  for (const [program, args, keys, files, env] of cases) {
    await t.test(`${program} ${JSON.stringify(env)}`, async () => {
      const given = { ...files };
      if (env.QUORBO_SOUND.startsWith('sub/')) given['sub/keep'] = Buffer.from('x');
      const { web } = await compare(program, { program, args, keys, files: given, env, machine: env.QUORBO_MACHINE },
        { sound: false });
      const made = Object.keys(web.files).filter((n) => !(n in given));
      assert.ok(made.length >= 1, `the run wrote its files: ${made.join(', ')}`);
      if (program === 'velorin') assert.ok(made.some((n) => /^V\.\d+\.WAV$/i.test(n)), `each child its own: ${made}`);
      if (program === 'pixshau') assert.deepEqual(made, [env.QUORBO_TRACE], 'no sound file when nothing sounded');
      if (args[0] === 'NONE.PCX') assert.equal(web.files.E.length, 0, 'the empty trace');
    });
  }
  // VELORIN's own sound and trace follow the wall clock while a child plays,
  // so they differ from run to run (see the trace test); each child's file,
  // numbered beside it, is the same.
  await t.test('velorin: each child its own numbered sound file', async () => {
    const files = smallSet();
    const env = { QUORBO_SOUND: 'V.WAV' };
    const web = await h.runInBrowser(site.tab, { program: 'velorin', keys: '-x', files, env, sound: 'none' });
    const linux = h.runOnLinux({ program: 'velorin', keys: '-x', files, env, sound: false, picture: false });
    const children = Object.keys(linux.files).filter((n) => /^V\.\d+\.WAV$/.test(n)).sort();
    assert.equal(children.length, 2, 'two plays');
    assert.deepEqual(Object.keys(web.files).sort(), Object.keys(linux.files).sort(), 'file names');
    for (const name of Object.keys(linux.files).filter((n) => n !== 'V.WAV'))
      assert.ok(Buffer.compare(web.files[name], linux.files[name]) === 0, `${name} as on Linux`);
  });
  // The kit's writer in the browser as on Linux: a file the run uses, a
  // missing folder, two outputs on one file, each refused with Linux's line
  // and status, the files as they were.
  const refusals = [
    ['spkplay', ['TT#1.$DT'], demo(), { QUORBO_TRACE: 'TT#1.$DT' }, 'which the program uses'],
    ['spkplay', ['TT#1.$DT'], demo(), { QUORBO_SOUND: 'SUB/OUT.WAV' }, 'the folder SUB does not exist'],
    ['spkplay', ['TT#1.$DT'], demo(), { QUORBO_TRACE: 'SUB/T' }, 'the folder SUB does not exist'],
    ['pixshau', ['M0D.PCX'], { 'M0D.PCX': c.pictures['M0D.PCX'] }, { QUORBO_VIDEO: 'SUB/X.PNG' },
      'the folder SUB does not exist'],
    ['spkplay', ['TT#1.$DT'], demo(), { QUORBO_SOUND: 'SAME.WAV', QUORBO_TRACE: 'SAME.WAV' }, 'same file'],
    ['velorin', [], smallSet(), { QUORBO_SOUND: 'O.WAV', QUORBO_TRACE: 'O.1.WAV' }, 'first program'],
  ];
  for (const [program, args, files, env, words] of refusals) {
    await t.test(`refused: ${program} ${JSON.stringify(env)}`, async () => {
      const { web } = await compare(program, { program, args, keys: '-x', files, env }, { sound: false });
      assert.equal(web.status, 2, 'the kit\'s status');
      assert.equal(web.messages.length, 1, `one line: ${web.messages}`);
      assert.ok(web.messages[0].includes(words), web.messages[0]);
      assert.ok(!web.messages[0].includes('FS error'), web.messages[0]);
      assert.deepEqual(Object.keys(web.files).sort(), Object.keys(files).sort(), 'no file made');
      for (const [name, data] of Object.entries(files))
        assert.ok(Buffer.compare(web.files[name], data) === 0, `${name} as it was`);
    });
  }
  // The browser keeps only the run's folder: a name leading out of it would
  // never appear, and is refused in one line instead.
  for (const [variable, name] of [['QUORBO_SOUND', '../UP.WAV'], ['QUORBO_SOUND', '/ABS.WAV'],
    ['QUORBO_TRACE', '../T']]) {
    await t.test(`refused: ${variable}=${name}`, async () => {
      const web = await h.runInBrowser(site.tab, { program: 'spkplay', args: ['TT#1.$DT'], files: demo(), keys: '',
        env: { [variable]: name }, sound: 'none' });
      assert.equal(web.status, 2);
      assert.equal(web.messages.length, 1, `one line: ${web.messages}`);
      assert.match(web.messages[0], new RegExp(`^spkplay: ${variable}: cannot write .* ${name.replace(/[.]/g, '\\.')}: is outside the run's folder`));
    });
  }
  await t.test('a sound file type the browser does not write', async () => {
    const web = await h.runInBrowser(site.tab, { program: 'spkplay', args: ['TT#1.$DT'], files: demo(), keys: '',
      env: { QUORBO_SOUND: 'OUT.FLAC' }, sound: 'none' });
    assert.equal(web.status, 2);
    assert.deepEqual(web.messages, ['spkplay: QUORBO_SOUND: cannot write sound file OUT.FLAC: the browser writes WAV files only (use .wav)']);
  });
});
