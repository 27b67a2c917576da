// window.Quorbo: the kit's programs in the browser, driven as from a command
// line. Quorbo.run(options) starts one program on a fresh instance of the
// WebAssembly module (quorbo-module.wasm, built from the emulated PC, its browser
// host and the programs) and resolves to what the run left: its exit status,
// standard output, the folder's files, its sound, its children, the screen's
// last picture and the verbose report. A child that a program starts (VELORIN's
// QUORBO$) runs the same way on an instance of its own, sharing the folder.
import { compiledModule } from './quorbo-modules.js';
import { Sound } from './quorbo-sound.js';
import { Keyboard, browserKeeps, keyBytes, latin1Bytes, text } from './quorbo-keys.js';
import { MACHINES, PROGRAMS } from './quorbo-kit.js';
import { isKitProgram, SOUND_MODES, Session, execute, executeTryingFast } from './quorbo-run.js';
import { checkRate, makeSample, runMksample } from './quorbo-mksample.js';
import { dosUpper, folderName, nameProblem, namesProblems } from './quorbo-files.js';

// The programs as Quorbo.run names them: SPKPLAY, VELORIN and PIXSHAU in
// lower case, QUORBO$ as VELORIN calls it, and mksample.
const PUBLIC_PROGRAMS = [...PROGRAMS.filter((p) => p !== 'QUORBO$').map((p) => p.toLowerCase()),
  'QUORBO$', 'mksample'];

function checkOptions(options) {
  const program = String(options.program || '').toLowerCase();
  if (!isKitProgram(program))
    throw new TypeError('program: "' + options.program + '" is none of ' + PUBLIC_PROGRAMS.join(', '));
  const sound = options.sound === undefined ? 'live' : options.sound;
  if (!(sound in SOUND_MODES)) throw new TypeError('sound: "' + sound + '" is none of none, live, capture');
  const args = (options.args || []).map(String);
  const keys = options.keys === undefined || options.keys === null ? null : latin1Bytes(String(options.keys));
  const problems = namesProblems(Object.keys(options.files || {}));
  if (problems.length) throw new TypeError(`files: "${problems[0].name}": ${problems[0].problem}`);
  return { program, sound, args, keys };
}

// The environment of a run: the caller's variables, the machine and the
// clock (the options decide over the same variables in `env`).
function environment(options, keys) {
  const env = new Map();
  for (const [name, value] of Object.entries(options.env || {})) env.set(name, name + '=' + value);
  // Without either, the module's own default profile.
  if (options.machine !== undefined) env.set('QUORBO_MACHINE', 'QUORBO_MACHINE=' + options.machine);
  if (options.clock !== undefined || !env.has('QUORBO_CLOCK'))
    env.set('QUORBO_CLOCK', 'QUORBO_CLOCK=' + (options.clock === undefined ?
      (keys !== null ? 'fast' : 'realtime') : options.clock));
  return [...env.values()];
}

let busy = Promise.resolve();

// The rehearsal while the page is idle (quorbo-warm-up.js): its script is
// fetched once the page is ready, so that it is not on the way there. Any
// run ends it, or keeps it from starting.
let warmUp = null;
let ranFirst = false;
let settleWarmedUp;
const warmedUp = new Promise((resolve) => { settleWarmedUp = resolve; });

function stopWarmUp() {
  ranFirst = true;
  if (warmUp) warmUp.stopWarmUp();
}

function loadWarmUp() {
  import('./quorbo-warm-up.js').then((module) => {
    warmUp = module;
    module.warmedUp.then(settleWarmedUp, () => settleWarmedUp(false));
    if (ranFirst) module.stopWarmUp();
    else (window.requestIdleCallback || setTimeout)(module.startWarmUp);
  }, () => settleWarmedUp(false));
}

// Whether a run is paced: to the clock, or to live sound (the run's own
// QUORBO_SOUND decides over the option, as in the module). A run that is
// not paced waits only for keys from the page, if it reads any.
function paced(request) {
  const value = (name) => {
    const entry = request.env.find((e) => e.startsWith(name + '='));
    return entry === undefined ? undefined : entry.slice(name.length + 1);
  };
  const sound = value('QUORBO_SOUND');
  const live = sound === undefined ? request.sound === 'live' : sound === 'live' || sound === 'auto';
  return value('QUORBO_CLOCK') !== 'fast' || live;
}

async function run(options = {}) {
  stopWarmUp();
  if (String(options.program || '').toLowerCase() === 'mksample') return runMksample(options);
  const { program, sound, args, keys } = checkOptions(options);
  const name = program === 'quorbo$' ? 'QUORBO$' : program;
  const request = {
    program, sound, keys, top: true,
    args: [name, ...args],
    env: environment(options, keys),
    files: options.files || {},
    trace: !!options.trace,
    consoleOnScreen: options.console === undefined ? keys === null : !!options.console,
    programPath: options.programPath || 'C:\\' + name.toUpperCase() + (name === 'QUORBO$' ? '' : '.EXE'),
  };
  // The run is one of those Stop ends from here on, while it still waits
  // for the sound to start or for the run before it.
  const session = new Session(options);
  sessions.add(session);
  let done;
  try {
    if (sound === 'live' && await Sound.prepare()) await Sound.start();
    // Runs from the page's keyboard take turns: there is one keyboard.
    const previous = busy;
    if (keys === null) {
      busy = new Promise((resolve) => { done = resolve; });
      await previous;
      Keyboard.reset();
      if (session.stopped) Keyboard.end();
    }
    let result;
    if (paced(request)) result = await execute(session, request);
    // The program's own options may still ask for pacing or live sound: a
    // try on the fast module that would wait begins afresh on the other.
    else result = await executeTryingFast(session, request, await compiledModule('fast'));
    return {
      status: result.status,
      stdout: result.stdout,
      stderr: result.stderr,
      files: result.files,
      sound: result.sound,
      children: result.children,
      frame: result.frame,
      screenText: result.screenText,
      report: session.report,
      plays: session.plays,
      messages: session.messages,
      hints: session.hints,
      trace: result.trace,
    };
  } finally {
    sessions.delete(session);
    if (done) done();
  }
}

// The runs in progress, for stop().
const sessions = new Set();

// Ends the runs in progress as soon as they let it: their keyboard input
// ends (a program reading keys ends as on Ctrl-C), pacing and live sound
// stop, so a long play runs out at once.
function stop() {
  for (const session of sessions) {
    session.stopped = true;
    for (const stream of session.streams) stream.close();
  }
  Keyboard.end();
}

window.Quorbo = {
  run,
  makeSample,
  // A bit rate as mksample's --rate takes it, or a RangeError with its message.
  checkRate,
  machines: MACHINES.map((m) => m.name),
  programs: PUBLIC_PROGRAMS.slice(),
  // Keys for a run that reads the page's keyboard: bytes, or a key event.
  sendKeys(text) { Keyboard.push(latin1Bytes(String(text))); },
  // A key from the page's keyboard to the PC, unless it is one of the
  // browser's own; whether it went.
  sendKeyEvent(event) {
    if (browserKeeps(event)) return false;
    const bytes = keyBytes(event);
    if (bytes) Keyboard.push(bytes);
    return !!bytes;
  },
  keyBytes,
  browserKeeps,
  text,
  // Why a name cannot be a file of the folder (null when it can), and the
  // problems of a set of names; the name with / between its parts.
  nameProblem,
  namesProblems,
  folderName,
  // A name in upper case as DOS folds it: ASCII letters only.
  dosUpper,
  // Ends the keyboard's input, as the end of a pipe does: the program ends
  // as on Ctrl-C when it next reads a key.
  endKeys() { Keyboard.end(); },
  // Whether a program waits for a key from the page now.
  waitingForKey() { return Keyboard.waiting !== null; },
  stop,
  // Sound needs a user gesture: the page calls this from its start button.
  // 'running', or why there is no sound, within a second.
  async startAudio() {
    if (!await Sound.prepare()) return Sound.unavailable;
    return await Sound.start() ? 'running' : Sound.silent;
  },
  audioState() { return Sound.context ? Sound.context.state : (Sound.unavailable ? 'unavailable' : 'none'); },
  // Compiles the module ahead of the first run.
  ready: null,
  // Once the page is ready and idle, a silent rehearsal in a worker readies
  // the modules' code for the first run (true when it was done, false when a
  // run came first and ended it).
  warmedUp,
};
// The moment it is ready is marked for the page's timeline ('quorbo-ready').
window.Quorbo.ready = Promise.all([compiledModule('waiting'), compiledModule('fast')]).then(() => {
  performance.mark('quorbo-ready');
  return true;
});
window.Quorbo.ready.then(loadWarmUp, () => settleWarmedUp(false));

