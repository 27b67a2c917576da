// mksample through Quorbo.run on WAV files, beside the Linux mksample: the
// module reads them itself and resamples with the same libsoxr, so the
// sample files are Linux's byte for byte; and its refusals, with Linux's
// statuses and messages.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const h = require('./harness.cjs');
const c = require('./compare.cjs');

const site = c.openBrowser();

// A gliding tone as a WAV file: `bits` 8, 16 or 24 PCM, or 32 for float.
function wav({ rate, channels = 1, bits = 16, seconds = 1 }) {
  const frames = Math.round(rate * seconds);
  const width = bits / 8;
  const data = Buffer.alloc(frames * channels * width);
  for (let f = 0, at = 0; f < frames; ++f) {
    for (let ch = 0; ch < channels; ++ch, at += width) {
      const v = 0.7 * Math.sin(2 * Math.PI * (150 + 1500 * f / frames + 40 * ch) * f / rate);
      if (bits === 32) data.writeFloatLE(v, at);
      else if (bits === 8) data.writeUInt8(Math.round(128 + 127 * v), at);
      else if (bits === 16) data.writeInt16LE(Math.round(32767 * v), at);
      else data.writeIntLE(Math.round(8388607 * v), at, 3);
    }
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0); head.writeUInt32LE(36 + data.length, 4); head.write('WAVEfmt ', 8);
  head.writeUInt32LE(16, 16); head.writeUInt16LE(bits === 32 ? 3 : 1, 20); head.writeUInt16LE(channels, 22);
  head.writeUInt32LE(rate, 24); head.writeUInt32LE(rate * channels * width, 28);
  head.writeUInt16LE(channels * width, 32); head.writeUInt16LE(bits, 34);
  head.write('data', 36); head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

function onLinux(args, files) {
  const dir = h.tempFolder(files);
  const r = spawnSync(path.join(h.BIN, 'mksample'), args, { cwd: dir, env: { PATH: '/usr/bin:/bin', LANG: 'C.UTF-8' } });
  const out = { status: r.status, stdout: r.stdout, stderr: r.stderr.toString('latin1'), files: h.readFolder(dir) };
  fs.rmSync(dir, { recursive: true, force: true });
  return out;
}

async function same(args, files) {
  const web = await h.runInBrowser(site.tab, { program: 'mksample', args, files });
  const linux = onLinux(args, files);
  assert.equal(web.status, linux.status, 'status');
  assert.equal(web.stderr.toString('latin1'), linux.stderr, 'standard error');
  assert.ok(Buffer.compare(web.stdout, linux.stdout) === 0,
    `standard output, byte for byte (${web.stdout.length} and ${linux.stdout.length} bytes)`);
  assert.deepEqual(Object.keys(web.files).sort(), Object.keys(linux.files).sort(), 'the files');
  for (const name of Object.keys(linux.files))
    assert.ok(Buffer.compare(web.files[name], linux.files[name]) === 0, `${name}, byte for byte`);
  return { web, linux };
}

test('WAV files of every kind at many rates give the file Linux gives', async (t) => {
  const inputs = {
    'voice.wav': wav({ rate: 44100 }),
    'Stereo.WAV': wav({ rate: 48000, channels: 2 }),
    'low.wav': wav({ rate: 8000, bits: 8 }),
    'deep.wav': wav({ rate: 22050, bits: 24, channels: 2 }),
    'float.wav': wav({ rate: 96000, bits: 32 }),
    'even.wav': wav({ rate: 11025 }),
    'Sub/in.wav': wav({ rate: 32000 }),
  };
  const cases = [
    ['voice.wav', 'VOICE.$DT'], ['Stereo.WAV', 'out.$MS', '--rate', '22050'], ['low.wav', 'L.$DT', '--rate=8000'],
    ['deep.wav', 'D.$DT', '--rate', '192000'], ['float.wav', 'F.$DT', '--rate', '44100'],
    ['even.wav', 'E.$DT'], ['Sub/in.wav', 'Sub/OUT.$DT', '--rate', '16000'], ['voice.wav', '-', '--rate', '11025'],
    ['--', 'voice.wav', 'x#1.$DT'],
  ];
  for (const args of cases) await t.test(args.join(' '), () => same(args, inputs));
});

test("mksample's refusals, with Linux's statuses and messages", async (t) => {
  const files = { 'voice.wav': wav({ rate: 22050 }), 'notes.txt': Buffer.from('hello\n') };
  const cases = [
    ['voice.wav', 'voice.wav'], ['voice.wav', 'VOICE.WAV'], ['VOICE.WAV', 'voice.wav'], ['voice.wav', 'NOPE/X.$DT'],
    ['voice.wav', 'O.$DT', '--rate', '291'], ['voice.wav', 'O.$DT', '--rate', '192001'],
    ['voice.wav', 'O.$DT', '--rate', 'fast'], ['notes.txt', 'O.$DT'], ['missing.wav', 'O.$DT'],
    ['voice.wav'], ['a', 'b', 'c'], ['--fast', 'voice.wav', 'O.$DT'], ['--help'], ['--version'],
  ];
  for (const args of cases) await t.test(args.join(' '), () => same(args, files));
});

// Bit rates far below the input's: what is left of a tone above the new
// rate's band is near nothing, and its signs follow the last bits of the
// filter, which the browser's math library (musl's sin, exp and log in
// libsoxr's filter design) rounds apart from Linux's (glibc's) at times.
// Said, and bounded.
test('rates far below the sound: nearly every bit as on Linux', async (t) => {
  const files = { 'voice.wav': wav({ rate: 44100, seconds: 2 }) };
  for (const rate of ['292', '1000', '5000']) {
    await t.test(rate, async (u) => {
      const args = ['voice.wav', 'O.$DT', '--rate', rate];
      const web = await h.runInBrowser(site.tab, { program: 'mksample', args, files });
      const linux = onLinux(args, files);
      assert.equal(web.status, 0);
      assert.equal(web.stderr.toString('latin1'), linux.stderr);
      const a = web.files['O.$DT'], b = linux.files['O.$DT'];
      assert.equal(a.length, b.length, 'as many bytes');
      assert.deepEqual([...a.subarray(0, 2)], [...b.subarray(0, 2)], 'the timing word');
      let differing = 0;
      for (let i = 2; i < b.length; ++i) for (let bit = 0; bit < 8; ++bit) differing += (a[i] ^ b[i]) >> bit & 1;
      u.diagnostic(`at ${rate} bits per second ${differing} of ${(b.length - 2) * 8} bits differ from Linux's`);
      assert.ok(differing * 100 <= (b.length - 2) * 8, `${differing} bits differ`);
    });
  }
});
