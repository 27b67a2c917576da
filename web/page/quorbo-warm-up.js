// The modules' rehearsal in a worker (quorbo-warm-worker.js), started once
// the page is ready and idle, so that the first run finds the programs'
// machine code compiled and optimised. A run of the page's own ends it at
// once: the rehearsal never takes the processor from a run.
import { base, compiledModule, MODULES } from './quorbo-modules.js';
import { RUN_FOLDER } from './quorbo-files.js';

const ROUNDS = 2;
let worker = null;
// What the worker said at its end, for a look from the console.
export let warmUpReport = null;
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
  if (!settle || worker || typeof Worker !== 'function') return finish(false);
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
    warmUpReport = event.data;
    finish(event.data.done && event.data.statuses.every((s) => s === 0));
  };
  worker.onerror = (event) => {
    event.preventDefault();
    finish(false);
  };
  worker.postMessage({
    scripts: kinds.map((kind) => ({ url: base + MODULES[kind].script, factory: MODULES[kind].factory,
      scripted: kind === 'fast' })),
    modules,
    rounds: ROUNDS,
    folder: RUN_FOLDER,
  });
  return undefined;
}

// Ends the rehearsal (a run is about to start).
export function stopWarmUp() {
  if (settle) finish(false);
}
