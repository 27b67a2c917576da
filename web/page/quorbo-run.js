// One run of a program on an instance of a module: what the module asks of
// it (pc/web/quorbo_library.js), its children, and what it leaves.
import { newInstance, newInstanceNow } from './quorbo-modules.js';
import { clock, Sound } from './quorbo-sound.js';
import { Keyboard } from './quorbo-keys.js';
import { dosUpper, readFolder, takeBack, writeFolder } from './quorbo-files.js';
import { Capture } from './quorbo-capture.js';
import { PROGRAMS } from './quorbo-kit.js';

// Whether `name` is one of the kit's programs that a run may name (QUORBO$
// is SPKPLAY), letter case aside.
export function isKitProgram(name) {
  return PROGRAMS.includes(dosUpper(name));
}
export const SOUND_MODES = { none: 0, live: 1, capture: 2 };
const FRAME_INTERVAL_MS = 1000 / 60;

export const decoder = new TextDecoder();

function splitUtf8(bytes) {
  return bytes.length ? decoder.decode(bytes).split('\0') : [];
}

export function concat(chunks) {
  let size = 0;
  for (const c of chunks) size += c.length;
  const out = new Uint8Array(size);
  let at = 0;
  for (const c of chunks) { out.set(c, at); at += c.length; }
  return out;
}

// What a program's end throws out of the module.
const ExitSignal = self.QuorboRunBase.Exit;

// What the runs of one Quorbo.run share, its children's included.
export class Session {
  constructor(options) {
    this.failed = false;
    this.report = [];
    this.plays = []; // the report's plays as facts
    this.messages = [];
    this.hints = []; // the English lines among them, without the program's name
    this.onFrame = options.onFrame || null;
    this.onReport = options.onReport || null;
    this.onMessage = options.onMessage || null;
    this.onPlay = options.onPlay || null;
    this.onKeyWait = options.onKeyWait || null;
    this.stopped = false;
    this.streams = [];
  }
}

// A run the page keeps: its output, trace, sound, screen, keys and children.
export class Run extends self.QuorboRunBase {
  constructor(session, request) {
    super(request, SOUND_MODES[request.sound]);
    this.session = session;
    this.stdout = [];
    this.stderr = [];
    this.records = [];
    this.traceChunks = [];
    this.sound = null;
    this.captured = new Capture();
    this.stream = null;
    this.children = [];
    this.lastChildOutput = new Uint8Array(0);
    this.lastFrameAt = -Infinity;
  }

  // -- what the module asks of its run (pc/web/quorbo_library.js)
  strings(kind) { return kind === 4 ? new TextEncoder().encode(Sound.whySilent()) : super.strings(kind); }
  output(handle, bytes) {
    (handle === 1 ? this.stdout : this.stderr).push(bytes);
    const record = new Uint8Array(5 + bytes.length);
    record[0] = handle;
    new DataView(record.buffer).setUint32(1, bytes.length, true);
    record.set(bytes, 5);
    this.records.push(record);
  }
  kitLine(kind, line) {
    if (kind === 2) this.session.failed = true;
    if (kind === 0) {
      this.session.report.push(line);
      if (this.session.onReport) this.session.onReport(line);
    } else {
      this.session.messages.push(line);
      if (this.session.onMessage) this.session.onMessage(line);
      if (kind === 3) this.session.hints.push(line.slice(line.indexOf(': ') + 2));
    }
  }
  playReport(play) {
    this.session.plays.push(play);
    if (this.session.onPlay) this.session.onPlay(play);
  }
  kitFailed() { return this.session.failed; }
  traceLines(bytes) { this.traceChunks.push(bytes); }
  wallMs() { return clock.now(); }
  sleep(ms) {
    if (this.session.stopped) return null;
    return new Promise((resolve) => setTimeout(resolve, Math.max(0, Math.min(ms, 1000))));
  }
  keyAvailable() { return Keyboard.available(); }
  // While the program waits for a key its screen goes on blinking, as the
  // VGA's does: the page asks every 20 ms, and the emulated VGA redraws the
  // screen when its phase has moved on.
  readKey() {
    const waits = !Keyboard.available();
    const key = Keyboard.read();
    // The page hears of the wait, with the text screen as it stands.
    const told = waits && this.request.top && this.session.onKeyWait && this.M;
    if (told) this.session.onKeyWait({ waiting: true, text: this.M.UTF8ToString(this.M._quorbo_screen_text()) });
    let blinking = null;
    if (this.request.top && this.session.onFrame && this.M) {
      const since = performance.now();
      blinking = setInterval(() => this.M._quorbo_redraw(performance.now() - since), 20);
    }
    return key.then((byte) => {
      clearInterval(blinking);
      if (told) this.session.onKeyWait({ waiting: false });
      return byte;
    });
  }
  frameWanted(now) {
    if (!this.request.top || !this.session.onFrame || this.session.stopped) return false;
    const t = performance.now();
    if (!now && t - this.lastFrameAt < FRAME_INTERVAL_MS) return false;
    this.lastFrameAt = t;
    return true;
  }
  present(frame) {
    this.session.onFrame(frame);
  }
  soundOpen() {
    this.stream = Sound.open();
    if (this.stream) this.session.streams.push(this.stream);
    return !!this.stream;
  }
  soundWrite(samples) { if (this.stream && !this.session.stopped) this.stream.write(samples); }
  soundQueuedMs() { return this.stream && !this.session.stopped ? this.stream.queuedMs() : 0; }
  soundDrain() {
    return this.stream && !this.session.stopped ? this.stream.drain() : Promise.resolve();
  }
  // The samples come as views of the module's memory, copied as they come.
  soundCapture(samples) { this.captured.append(samples); }
  soundCaptured(sounded) {
    const samples = this.captured.take();
    this.sound = sounded ? samples : null;
  }
  // A child shares this run's folder: it gets the folder as it stands and
  // this run gets back what the child changed. The host runs only the kit's
  // own programs: `name` is one of PROGRAMS.
  childRequest(name, argBytes, envBytes) {
    const program = String(name).toLowerCase();
    const args = splitUtf8(argBytes);
    // The child's own path: its name beside its parent's program.
    const parent = this.request.programPath;
    const folder = parent.slice(0, Math.max(parent.lastIndexOf('\\'), parent.lastIndexOf('/')) + 1);
    return {
      program, args, env: applyChanges(this.request.env, splitUtf8(envBytes)), files: readFolder(this.FS),
      keys: new Uint8Array(0), sound: this.request.sound, trace: this.request.trace, consoleOnScreen: false,
      programPath: folder + (args[0] || name), top: false,
    };
  }
  childEnded(request, child) {
    takeBack(this.FS, request.files, child.files);
    this.lastChildOutput = concat(child.records);
    this.children.push({
      program: request.args[0] || request.program, args: request.args.slice(1), status: child.status,
      sound: child.sound, trace: child.trace, children: child.children,
    });
    return child.status;
  }
  async runChild(name, argBytes, envBytes) {
    try {
      const request = this.childRequest(name, argBytes, envBytes);
      return this.childEnded(request, await execute(this.session, request));
    } catch (e) {
      this.rejectEnd(e);
      return new Promise(() => {}); // the parent never goes on
    }
  }
  runChildNow(name, argBytes, envBytes) {
    const request = this.childRequest(name, argBytes, envBytes);
    return this.childEnded(request, executeNow(this.session, request, this.module));
  }
  childOutput() { return this.lastChildOutput; }
  exit(status, frame) {
    if (this.stream) this.stream.close();
    return super.exit(status, frame);
  }
  cannotWait(what) {
    throw new WouldWait('a run in fast pacing with scripted keys met ' + what);
  }
}

// What the module without Asyncify throws where the program would wait.
class WouldWait extends Error {}

function applyChanges(env, changes) {
  const map = new Map();
  for (const entry of env) {
    const eq = entry.indexOf('=');
    map.set(eq < 0 ? entry : entry.slice(0, eq), entry);
  }
  for (const change of changes) {
    const eq = change.indexOf('=');
    if (eq < 0) map.delete(change);
    else map.set(change.slice(0, eq), change);
  }
  return [...map.values()];
}

function startProgram(M, run, request, fail) {
  run.M = M;
  run.FS = M.FS;
  writeFolder(M.FS, request.files);
  try {
    const pending = M.ccall('quorbo_main', null, ['string'], [request.program], { async: true });
    if (pending && pending.then) pending.then(() => run.rejectEnd(new Error('the program returned')), fail);
  } catch (e) {
    fail(e);
  }
}

// The files the run's own settings or options name (sound, trace, picture)
// are in the folder already: the module writes them with the kit's writer,
// as on Linux.
function collect(M, run, end) {
  return {
    status: end.status,
    frame: end.frame,
    stdout: concat(run.stdout),
    stderr: concat(run.stderr),
    records: run.records,
    files: readFolder(M.FS),
    sound: run.sound,
    trace: run.traceChunks.length ? decoder.decode(concat(run.traceChunks)) : null,
    children: run.children,
    screenText: M.UTF8ToString(M._quorbo_screen_text()),
  };
}

// Runs one program on a fresh instance of the waiting module and collects
// what it left.
export async function execute(session, request) {
  const run = new Run(session, request);
  const M = await newInstance(run);
  startProgram(M, run, request, (e) => { if (!(e instanceof ExitSignal)) run.rejectEnd(e); });
  return collect(M, run, await run.ended);
}

// A run that may wait for a key from the page but for nothing else (fast
// pacing, no live sound): tried first on the fast module, which most such
// runs never leave, and begun afresh on the waiting module once the program
// would wait. The try's callbacks are held and given to the session only
// when it ends: one that is abandoned leaves no trace (it has read no key;
// its files, sound and output are its instance's own).
export async function executeTryingFast(session, request, module) {
  const held = [];
  const trial = new Session({
    onFrame: session.onFrame && ((frame) => held.push(() => session.onFrame(frame))),
    onReport: session.onReport && ((line) => held.push(() => session.onReport(line))),
    onMessage: session.onMessage && ((line) => held.push(() => session.onMessage(line))),
    onPlay: session.onPlay && ((play) => held.push(() => session.onPlay(play))),
  });
  let result;
  try {
    result = executeNow(trial, request, module);
  } catch (e) {
    if (!(e instanceof WouldWait)) throw e;
    return execute(session, request);
  }
  session.failed = session.failed || trial.failed;
  session.report.push(...trial.report);
  session.plays.push(...trial.plays);
  session.messages.push(...trial.messages);
  session.hints.push(...trial.hints);
  for (const call of held) call();
  return result;
}

// The same on the fast module, start to end before it returns.
export function executeNow(session, request, module) {
  const run = new Run(session, request);
  run.module = module;
  let error = null;
  const M = newInstanceNow(run, module);
  startProgram(M, run, request, (e) => { if (!(e instanceof ExitSignal)) error = e; });
  if (error) throw error;
  if (!run.end) throw new Error('the program did not end');
  return collect(M, run, run.end);
}
