// What the module asks of the run it serves (pc/web/quorbo_library.js),
// answered for a run that keeps nothing: no output, no screen, no keys, no
// sound, no children. The page's runs (quorbo-run.js) extend it with what
// they keep; the warm-up worker (quorbo-warm-worker.js) uses it as it is.
// A classic script, so that a worker can load it too (importScripts).
'use strict';

self.QuorboRunBase = class {
  // `request`: the command line (args), the environment (env), the scripted
  // keys (keys, null when they come from the page), the program's path, and
  // whether the run is the one the page started (top), its console on the
  // screen and its trace wanted; `soundMode` as the module numbers it.
  constructor(request, soundMode) {
    const encoder = new TextEncoder();
    const joined = (strings) => encoder.encode(strings.join('\0'));
    this.request = request;
    this.keysScripted = request.keys !== null;
    this.consoleOnScreen = request.consoleOnScreen;
    this.soundMode = soundMode;
    this.traceWanted = request.trace;
    this.failed = false;
    this.end = null;
    this.stringCache = [joined(request.args), joined(request.env), request.keys || new Uint8Array(0),
      joined([request.programPath])];
    this.ended = new Promise((resolve, reject) => {
      this.resolveEnd = resolve;
      this.rejectEnd = reject;
    });
  }

  strings(kind) { return this.stringCache[kind]; }
  output() {}
  // Kind 2 is a failure of the kit's own, which the exit status reports.
  kitLine(kind) { if (kind === 2) this.failed = true; }
  playReport() {}
  kitFailed() { return this.failed; }
  traceLines() {}
  wallMs() { return performance.now(); }
  sleep() { return null; }
  keyAvailable() { return false; }
  // No key will come: the end of the keys.
  readKey() { return Promise.resolve(-1); }
  frameWanted() { return false; }
  present() {}
  soundOpen() { return false; }
  soundWrite() {}
  soundQueuedMs() { return 0; }
  soundDrain() { return Promise.resolve(); }
  soundCapture() {}
  soundCaptured() {}
  runChild() { return Promise.resolve(-1); }
  runChildNow() { return -1; }
  childOutput() { return new Uint8Array(0); }
  // The module throws what this returns, out of the program.
  exit(status, frame) {
    this.end = { status, frame };
    this.resolveEnd(this.end);
    return new self.QuorboRunBase.Exit(status);
  }
  cannotWait() { throw new self.QuorboRunBase.Exit(-1); }
};

// How a program's run ends: thrown out of the module.
self.QuorboRunBase.Exit = class {
  constructor(status) { this.status = status; }
};
