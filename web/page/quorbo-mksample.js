// mksample in the page: a sound file the browser decodes becomes a sample
// file, by mksample's own coding in the module; and mksample's command line
// through Quorbo.run, with its messages and statuses.
import { compiledModule, newInstanceNow } from './quorbo-modules.js';
import { Run, Session } from './quorbo-run.js';
import { folderName, namesProblems } from './quorbo-files.js';

const encoder = new TextEncoder();

// A context for an instance that runs no program (mksample's coding).
function quietRun() {
  return new Run(new Session({}), {
    args: ['mksample'], env: [], keys: new Uint8Array(0), sound: 'none', trace: false,
    consoleOnScreen: false, programPath: '', top: false,
  });
}

async function quietInstance() {
  return newInstanceNow(quietRun(), await compiledModule('fast'));
}

// What the module knows of mksample: its usage, its version line and the
// range of bit rates.
let facts = null;
async function mksampleFacts() {
  if (!facts) {
    const M = await quietInstance();
    facts = {
      usage: M.UTF8ToString(M._quorbo_mksample_usage()),
      version: M.UTF8ToString(M._quorbo_mksample_version()),
      lowest: M._quorbo_mksample_lowest_rate(),
      top: M._quorbo_mksample_top_rate(),
    };
  }
  return facts;
}

// A command-line failure: its message (the usage when empty) and status.
class Failure extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// The bit rate as mksample's --rate reads it, or a Failure with its message.
function parseRate(text, { lowest, top }) {
  if (!/^-?\d+$/.test(text))
    throw new Failure(2, `--rate needs a whole number of bits per second, not '${text}'`);
  const rate = Number(text);
  if (!Number.isSafeInteger(rate) || rate < lowest || rate > top)
    throw new Failure(2, `rate ${text} is outside ${lowest} to ${top} bits per second`);
  return rate;
}

// The bit rate a person typed, checked as --rate checks it: the rate, or an
// Error with mksample's message.
export async function checkRate(text) {
  try {
    return parseRate(String(text).trim(), await mksampleFacts());
  } catch (e) {
    throw new RangeError(e.message);
  }
}

// mksample: mono samples at `rate` bits a second become a sample file.
export async function makeSample(samples, rate) {
  const M = await quietInstance();
  const at = M._malloc(samples.length * 4);
  M.HEAPF32.set(samples, at >> 2);
  const size = M._quorbo_make_sample(at, samples.length, rate);
  if (!size) throw new RangeError('rate: ' + rate + ' bits per second has no timing word (292 to 192000)');
  const start = M._quorbo_sample_bytes();
  return {
    file: M.HEAPU8.slice(start, start + size),
    word: M.HEAPU8[start] | M.HEAPU8[start + 1] << 8,
    line: M.UTF8ToString(M._quorbo_sample_line()),
  };
}

// The lowest rate the browser's offline renderer takes (3,000 Hz in
// Chromium; the standard asks for at least 8,000).
function renders(rate) {
  try {
    new OfflineAudioContext(1, 1, rate);
    return true;
  } catch {
    return false;
  }
}

// Samples at `from` Hz brought down to a `factor`-th of it: low-passed below
// the new rate's half with a windowed sinc, then every factor-th sample.
function decimate(samples, factor) {
  const taps = 16 * factor + 1;
  const half = (taps - 1) / 2;
  const kernel = new Float32Array(taps);
  let sum = 0;
  for (let i = 0; i < taps; ++i) {
    const x = (i - half) / factor;
    const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
    const window = 0.42 - 0.5 * Math.cos(2 * Math.PI * i / (taps - 1)) + 0.08 * Math.cos(4 * Math.PI * i / (taps - 1));
    kernel[i] = sinc * window;
    sum += kernel[i];
  }
  const out = new Float32Array(Math.ceil(samples.length / factor));
  for (let o = 0; o < out.length; ++o) {
    const centre = o * factor;
    let acc = 0;
    for (let k = 0; k < taps; ++k) {
      const i = centre + k - half;
      if (i >= 0 && i < samples.length) acc += samples[i] * kernel[k];
    }
    out[o] = acc / sum;
  }
  return out;
}

// A sound file's contents, mixed to mono and resampled to `rate` by the
// browser's own decoder; a rate below what it renders is rendered at a
// multiple of it and brought down by the kit.
export async function decodeSound(bytes, rate) {
  const probe = new OfflineAudioContext(1, 1, 44100);
  const decoded = await probe.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
  let factor = 1;
  while (!renders(rate * factor)) ++factor;
  const at = rate * factor;
  const length = Math.max(1, Math.ceil(decoded.duration * at));
  const offline = new OfflineAudioContext(1, length, at);
  const source = offline.createBufferSource();
  source.buffer = decoded;
  source.connect(offline.destination);
  source.start();
  const rendered = (await offline.startRendering()).getChannelData(0);
  return factor === 1 ? rendered : decimate(rendered, factor);
}

// Why the browser could not decode a file, in the words mksample uses.
function decodeProblem(e) {
  return e && e.name === 'EncodingError' ? 'Format not recognised' : String(e && e.message ? e.message : e);
}

// mksample's command line as Quorbo.run runs it: `args` as the command's,
// the input one of `files`, the output written among them. The result has
// the run's shape: status, standard output and error, the files.
export async function runMksample(options) {
  const args = (options.args || []).map(String);
  const given = options.files || {};
  const problems = namesProblems(Object.keys(given));
  if (problems.length) throw new TypeError(`files: "${problems[0].name}": ${problems[0].problem}`);
  const files = Object.fromEntries(Object.entries(given).map(([name, data]) =>
    [folderName(name), data instanceof Uint8Array ? data : new Uint8Array(data)]));
  const f = await mksampleFacts();
  let stdout = '';
  let stderr = '';
  let status = 0;
  try {
    if (args.length === 1 && args[0] === '--version') {
      stdout = f.version;
    } else {
      let rate = 11025;
      const names = [];
      let optionsDone = false;
      let help = false;
      for (let i = 0; i < args.length && !help; ++i) {
        const arg = args[i];
        if (optionsDone || arg.length < 2 || arg[0] !== '-') names.push(arg);
        else if (arg === '--') optionsDone = true;
        else if (arg === '--help' || arg === '-h') help = true;
        else if (arg === '--rate') {
          if (i + 1 >= args.length) throw new Failure(2, '--rate needs a value');
          rate = parseRate(args[++i], f);
        } else if (arg.startsWith('--rate=')) rate = parseRate(arg.slice(7), f);
        else throw new Failure(2, `unknown option ${arg}`);
      }
      if (help) {
        stdout = f.usage;
      } else {
        if (names.length !== 2) throw new Failure(2, '');
        const [input, output] = names;
        if (input === '-' || output === '-')
          throw new Failure(1, 'cannot read standard input: the browser gives mksample files, not a pipe');
        const key = Object.keys(files).find((n) => folderName(n) === folderName(input));
        if (key === undefined) throw new Failure(1, `cannot read ${input}: No such file or directory`);
        const bytes = files[key];
        let samples;
        try {
          samples = await decodeSound(bytes, rate);
        } catch (e) {
          throw new Failure(1, `cannot read ${input}: ${decodeProblem(e)}`);
        }
        if (!bytes.length || !samples.length) throw new Failure(1, `${input} holds no sound`);
        const made = await makeSample(samples, rate);
        const outputProblem = namesProblems([output])[0];
        if (outputProblem) throw new Failure(1, `cannot write ${output}: ${outputProblem.problem}`);
        files[folderName(output)] = made.file;
        stderr = made.line + '\n';
      }
    }
  } catch (e) {
    if (!(e instanceof Failure)) throw e;
    status = e.status;
    stderr = e.message ? `mksample: ${e.message}\n` : f.usage;
  }
  return {
    status, stdout: encoder.encode(stdout), stderr: encoder.encode(stderr), files, sound: null, children: [],
    frame: null, report: [], messages: [], hints: [], trace: null, screenText: '',
  };
}
