// mksample in the page: the module runs mksample's own command line (its
// checks, messages and statuses), reading WAV files itself and resampling
// with libsoxr; other formats are decoded by the browser into WAV files
// first.
import { compiledModule, newInstanceNow } from './quorbo-modules.js';
import { decoder, Run, Session } from './quorbo-run.js';
import { folderName, namesProblems, readFolder, writeFolder } from './quorbo-files.js';

const encoder = new TextEncoder();

// A context for an instance that runs mksample with `args`.
function mksampleRun(args) {
  return new Run(new Session({}), {
    args: ['mksample', ...args], env: [], keys: new Uint8Array(0), sound: 'none', trace: false,
    consoleOnScreen: false, programPath: '', top: false,
  });
}

async function mksampleInstance(args) {
  return newInstanceNow(mksampleRun(args), await compiledModule('fast'));
}

// The range of bit rates, from the module.
let facts = null;
async function mksampleFacts() {
  if (!facts) {
    const M = await mksampleInstance([]);
    facts = { lowest: M._quorbo_mksample_lowest_rate(), top: M._quorbo_mksample_top_rate() };
  }
  return facts;
}

// The bit rate a person typed, checked as --rate checks it: the rate, or a
// RangeError with mksample's message.
export async function checkRate(text) {
  const typed = String(text).trim();
  const { lowest, top } = await mksampleFacts();
  if (!/^-?\d+$/.test(typed))
    throw new RangeError(`--rate needs a whole number of bits per second, not '${typed}'`);
  const rate = Number(typed);
  if (!Number.isSafeInteger(rate) || rate < lowest || rate > top)
    throw new RangeError(`rate ${typed} is outside ${lowest} to ${top} bits per second`);
  return rate;
}

// A WAV file of 32-bit float samples, `channels` of them interleaved.
function floatWav(channels, rate) {
  const frames = channels[0].length;
  const data = frames * channels.length * 4;
  const out = new Uint8Array(44 + data);
  const view = new DataView(out.buffer);
  const text = (at, four) => { for (let i = 0; i < 4; ++i) out[at + i] = four.charCodeAt(i); };
  text(0, 'RIFF');
  view.setUint32(4, 36 + data, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 3, true); // IEEE float
  view.setUint16(22, channels.length, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * channels.length * 4, true);
  view.setUint16(32, channels.length * 4, true);
  view.setUint16(34, 32, true);
  text(36, 'data');
  view.setUint32(40, data, true);
  const samples = new Float32Array(out.buffer, 44, frames * channels.length);
  for (let f = 0, i = 0; f < frames; ++f)
    for (const c of channels) samples[i++] = c[f];
  return out;
}

function isWav(bytes) {
  const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
  return bytes.length >= 12 && tag(0) === 'RIFF' && tag(8) === 'WAVE';
}

// A sound file the kit does not read itself (MP3, Ogg, FLAC, ...) as a WAV
// file of what the browser's decoder makes of it, at the rate it decodes
// at; the kit then resamples it as it resamples a WAV. A file the browser
// cannot decode stays as it is, for mksample to say so.
async function decodedForTheKit(bytes) {
  if (!bytes.length || isWav(bytes)) return bytes;
  try {
    const rate = 48000;
    const context = new OfflineAudioContext(1, 1, rate);
    const decoded = await context.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    const channels = [];
    for (let c = 0; c < decoded.numberOfChannels; ++c) channels.push(decoded.getChannelData(c));
    return floatWav(channels, decoded.sampleRate);
  } catch {
    return bytes;
  }
}

// mksample: mono samples at `rate` bits a second become a sample file: the
// kit's own run on a WAV of them at that rate, which needs no resampling.
export async function makeSample(samples, rate) {
  const r = await runMksample({ args: ['--rate', String(rate), 'in.wav', 'out.$DT'],
    files: { 'in.wav': floatWav([Float32Array.from(samples)], rate) } });
  if (r.status !== 0) throw new RangeError(decoder.decode(r.stderr).trim().replace(/^mksample: /, ''));
  const file = r.files['out.$DT'];
  return { file, word: file[0] | file[1] << 8, line: decoder.decode(r.stderr).trim() };
}

// mksample's command line as Quorbo.run runs it: `args` as the command's,
// on a folder of `files` (the output written among them), `keys` as its
// standard input. The result has the run's shape: status, standard output
// and error, the files.
export async function runMksample(options) {
  const args = (options.args || []).map(String);
  const given = options.files || {};
  const problems = namesProblems(Object.keys(given));
  if (problems.length) throw new TypeError(`files: "${problems[0].name}": ${problems[0].problem}`);
  const files = {};
  for (const [name, data] of Object.entries(given))
    files[folderName(name)] = await decodedForTheKit(data instanceof Uint8Array ? data : new Uint8Array(data));
  const M = await mksampleInstance(args);
  const keys = options.keys;
  M.FS.writeFile('/tmp/mksample-stdin', keys instanceof Uint8Array ? keys : encoder.encode(keys || ''));
  writeFolder(M.FS, files);
  const status = M._quorbo_mksample_main();
  const out = readFolder(M.FS);
  // Inputs the page decoded are given back as they were given, unless the
  // run made a file of their name.
  const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  for (const [name, data] of Object.entries(given)) {
    const key = folderName(name);
    if (out[key] && files[key] !== data && same(out[key], files[key])) out[key] = data;
  }
  return {
    status, stdout: M.FS.readFile('/tmp/mksample-stdout'), stderr: M.FS.readFile('/tmp/mksample-stderr'),
    files: out, sound: null, children: [], frame: null, report: [], messages: [], hints: [], trace: null,
    screenText: '',
  };
}
