// The modules' rehearsal in a worker (quorbo-warm-worker.js), started once
// the page is ready and idle, so that the first run finds the programs'
// machine code compiled and optimised. A run of the page's own ends it at
// once: the rehearsal never takes the processor from a run.
import { base, compiledModule, MODULES } from './quorbo-modules.js';
import { RUN_FOLDER } from './quorbo-files.js';
import { prepare } from './quorbo-capture.js';
import { Session, execute, executeNow } from './quorbo-run.js';

let worker = null;
let settle = null;

// Resolves to true once the rehearsal is done, false when it was ended or
// could not run.
export const warmedUp = new Promise((resolve) => { settle = resolve; });

function finish(done) {
  if (worker) worker.terminate();
  worker = null;
  if (settle) settle(done);
  settle = null;
}

export async function startWarmUp() {
  // A page opened as a file can start no worker of its own files.
  if (!settle || worker || typeof Worker !== 'function' || location.protocol === 'file:') return finish(false);
  const kinds = ['waiting', 'fast'];
  let modules;
  try {
    modules = await Promise.all(kinds.map(compiledModule));
  } catch {
    return finish(false);
  }
  if (!settle) return undefined;
  worker = new Worker(base + 'quorbo-warm-worker.js');
  worker.onmessage = (event) => {
    worker.terminate();
    worker = null;
    if (!event.data.done || !event.data.statuses.every((s) => s === 0)) return finish(false);
    // The page's own part, once it is idle again.
    return (window.requestIdleCallback || setTimeout)(() => rehearseHere(modules[1]));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    finish(false);
  };
  worker.postMessage({
    scripts: kinds.map((kind) => ({ url: base + MODULES[kind].script, factory: MODULES[kind].factory,
      scripted: kind === 'fast' })),
    modules,
    folder: RUN_FOLDER,
  });
  return undefined;
}

// The page's side of a run, rehearsed once on each module with a sample of
// a few bytes (a few milliseconds): the runner's script and the modules'
// own are run once, and the buffer for the next run's sound is readied.
async function rehearseHere(fast) {
  if (!settle) return;
  const file = new Uint8Array(258);
  file[0] = 0xc4; // 11,025 bits a second
  file[1] = 0x06;
  for (let i = 2; i < file.length; ++i) file[i] = i & 1 ? 0x3c : 0xc3;
  const request = {
    program: 'spkplay', sound: 'capture', keys: new Uint8Array(0), top: true,
    args: ['spkplay', 'WARM.$DT'], env: ['QUORBO_MACHINE=at', 'QUORBO_CLOCK=fast'],
    files: { 'WARM.$DT': file }, trace: false, consoleOnScreen: false, programPath: 'C:\\SPKPLAY.EXE',
  };
  try {
    const statuses = [executeNow(new Session({}), request, fast).status,
      (await execute(new Session({}), request)).status];
    prepare();
    finish(statuses.every((status) => status === 0));
  } catch {
    finish(false);
  }
}

// Ends the rehearsal (a run is about to start).
export function stopWarmUp() {
  if (settle) finish(false);
}
