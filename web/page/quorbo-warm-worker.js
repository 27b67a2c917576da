// A silent rehearsal of the kit's modules while the page is idle: SPKPLAY
// renders a made-up sample on instances of both compiled modules, handed
// over by the page. The browser keeps one copy of a module's machine code
// for every instance of it, in this worker as on the page, so the page's
// first run finds its functions compiled and its hot loop optimised. Nothing
// leaves this worker but "done": no sound, no file, no output.
'use strict';

const PROGRAM = 'spkplay';
const SAMPLE = 'WARM.$DT';
const BYTES = 32768;
const WORD = 1732; // 11,025 bits a second

// Runs of equal bits a few samples long, as a one-bit voice has them.
function sample() {
  const file = new Uint8Array(BYTES + 2);
  file[0] = WORD & 0xff;
  file[1] = WORD >> 8;
  let seed = 7;
  let level = 0;
  let left = 0;
  for (let i = 2; i < file.length; ++i) {
    let byte = 0;
    for (let bit = 0; bit < 8; ++bit) {
      if (left-- <= 0) {
        level ^= 1;
        seed = (seed * 1103515245 + 12345) >>> 0;
        left = seed >>> 30;
      }
      byte = (byte << 1) | level;
    }
    file[i] = byte;
  }
  return file;
}

// What the module asks of a run, answered for a run whose every output is
// thrown away (quorbo-run-base.js): sound captured and dropped, no screen,
// no keys (their end, should the program ask).
importScripts('quorbo-run-base.js');
const Exit = self.QuorboRunBase.Exit;

function silentRun(scripted) {
  return new self.QuorboRunBase({
    args: [PROGRAM, SAMPLE], env: ['QUORBO_MACHINE=at', 'QUORBO_CLOCK=fast'], keys: scripted ? new Uint8Array(0) : null,
    programPath: 'C:\\SPKPLAY.EXE', top: true, consoleOnScreen: !scripted, trace: false,
  }, 2);
}

// One render on a fresh instance of `module`, the sample in the run's folder
// as the page's runs have theirs; resolves to the exit status.
async function render(factory, module, scripted, folder, file) {
  const run = silentRun(scripted);
  let failed;
  const failure = new Promise((resolve, reject) => { failed = reject; });
  const M = await Promise.race([self[factory]({
    quorboRun: run,
    print() {},
    printErr() {},
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module), failed);
      return {};
    },
  }), failure]);
  M.FS.mkdir(folder);
  M.FS.writeFile(folder + '/' + SAMPLE, file);
  M.FS.chdir(folder);
  // The program ends by throwing out of the module.
  const ended = (e) => { if (!(e instanceof Exit)) throw e; };
  let pending = null;
  try {
    pending = M.ccall('quorbo_main', null, ['string'], [PROGRAM], { async: !scripted });
  } catch (e) {
    ended(e);
  }
  if (pending && pending.then) await pending.then(() => {}, ended);
  return run.end ? run.end.status : -1;
}

self.onmessage = async (event) => {
  const { scripts, modules, folder } = event.data;
  try {
    importScripts(...scripts.map((s) => s.url));
    const file = sample();
    const statuses = [];
    for (const [i, s] of scripts.entries()) statuses.push(await render(s.factory, modules[i], s.scripted, folder, file));
    self.postMessage({ done: true, statuses });
  } catch (e) {
    self.postMessage({ done: false, error: String(e && e.message) });
  }
};
