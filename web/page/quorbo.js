// window.Quorbo: the kit's programs in the browser, driven as from a command
// line. Quorbo.run(options) starts one program on a fresh instance of the
// WebAssembly module (quorbo-module.wasm, built from the emulated PC, its browser
// host and the programs) and resolves to what the run left: its exit status,
// standard output, the folder's files, its sound, its children, the screen's
// last picture and the verbose report. A child that a program starts (VELORIN's
// QUORBO$) runs the same way on an instance of its own, sharing the folder.
(function () {
  'use strict';

  // The module's numbers for the programs; QUORBO$ is SPKPLAY.
  const PROGRAMS = { 'spkplay': 0, 'quorbo$': 0, 'velorin': 1, 'pixshau': 2 };
  const MACHINES = ['xt', 'at', '386', '486'];
  const SOUND_MODES = { none: 0, live: 1, capture: 2 };
  const RUN_FOLDER = '/c';
  const SOUND_RATE = 48000;
  const FRAME_INTERVAL_MS = 1000 / 60;

  const base = (document.currentScript && document.currentScript.src) ?
    new URL('.', document.currentScript.src).href : new URL('.', location.href).href;
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();

  // ---- the modules, compiled once and instantiated for every run

  // The same programs twice: `waiting` suspends a program where it waits
  // (pacing, keys from the page, live sound, a child's run); `fast` runs what
  // never waits, children synchronously, without the cost of suspending.
  const MODULES = {
    waiting: { script: 'quorbo-module.js', wasm: 'quorbo-module.wasm', factory: 'createQuorboModule' },
    fast: { script: 'quorbo-fast.js', wasm: 'quorbo-fast.wasm', factory: 'createQuorboFastModule' },
  };
  const compiled = {};
  function compiledModule(kind) {
    if (!compiled[kind]) {
      const { script, wasm, factory } = MODULES[kind];
      compiled[kind] = (async () => {
        if (typeof window[factory] !== 'function') await loadScript(base + script);
        const response = await fetch(base + wasm);
        if (!response.ok) throw new Error(wasm + ': ' + response.status + ' ' + response.statusText);
        return WebAssembly.compileStreaming ?
          WebAssembly.compileStreaming(response) :
          WebAssembly.compile(await response.arrayBuffer());
      })();
      compiled[kind].catch(() => { compiled[kind] = null; });
    }
    return compiled[kind];
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => reject(new Error('cannot load ' + src));
      document.head.appendChild(script);
    });
  }

  function moduleSettings(run) {
    return {
      quorboRun: run,
      print() {},
      printErr(text) { console.warn('quorbo: ' + text); },
    };
  }

  async function newInstance(run) {
    const module = await compiledModule('waiting');
    return window[MODULES.waiting.factory]({
      ...moduleSettings(run),
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
        return {};
      },
    });
  }

  // An instance of the fast module, ready when this returns.
  function newInstanceNow(run, module) {
    const M = {
      ...moduleSettings(run),
      instantiateWasm(imports, receive) {
        receive(new WebAssembly.Instance(module, imports), module);
        return {};
      },
    };
    window[MODULES.fast.factory](M);
    return M;
  }

  // ---- the clock: the audio output's while it plays, else the page's

  const clock = {
    last: 0,
    audioAnchor: null, // {wall, audio} when the audio clock took over
    pageAnchor: { wall: 0, page: performance.now() },
    now() {
      let t;
      const audio = Sound.runningContext();
      if (audio) {
        const audioMs = Sound.audioNowMs(audio);
        if (!this.audioAnchor) this.audioAnchor = { wall: this.last, audio: audioMs };
        t = this.audioAnchor.wall + (audioMs - this.audioAnchor.audio);
        this.pageAnchor = null;
      } else {
        const page = performance.now();
        if (!this.pageAnchor) this.pageAnchor = { wall: this.last, page };
        t = this.pageAnchor.wall + (page - this.pageAnchor.page);
        this.audioAnchor = null;
      }
      if (t > this.last) this.last = t;
      return this.last;
    },
  };

  // ---- live sound: one audio context for the page, a worklet node a run

  const Sound = {
    context: null,
    loading: null,
    unavailable: null, // why there is no output, once known

    // Sets up the context and the worklet; true when sound can be played.
    // Browsers start a context only after a user gesture: one made before
    // that is resumed by the page's start button.
    async prepare() {
      if (this.context) return true;
      if (this.unavailable) return false;
      if (!this.loading) {
        this.loading = (async () => {
          const Context = window.AudioContext || window.webkitAudioContext;
          if (!Context || !window.AudioWorkletNode) throw new Error('this browser has no Web Audio worklets');
          const context = new Context({ sampleRate: SOUND_RATE, latencyHint: 'interactive' });
          await context.audioWorklet.addModule(base + 'sound-worklet.js');
          this.context = context;
        })().catch((e) => { this.unavailable = String(e.message || e); });
      }
      await this.loading;
      return !!this.context;
    },
    resume() {
      if (this.context && this.context.state !== 'running') return this.context.resume();
      return Promise.resolve();
    },
    runningContext() {
      return this.context && this.context.state === 'running' ? this.context : null;
    },
    audioNowMs(context) {
      if (context.getOutputTimestamp) {
        const stamp = context.getOutputTimestamp();
        if (stamp.contextTime !== undefined && stamp.performanceTime)
          return stamp.contextTime * 1000 + (performance.now() - stamp.performanceTime);
      }
      return context.currentTime * 1000;
    },
    // A stream for one run: samples go to its own node, mixed with others.
    open() {
      if (!this.context) return null;
      const node = new AudioWorkletNode(this.context, 'quorbo-speaker', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
      });
      node.connect(this.context.destination);
      const stream = {
        posted: 0, consumed: 0, drained: [],
        queuedMs() { return (this.posted - this.consumed) * 1000 / SOUND_RATE; },
        write(samples) {
          // Long silence while far ahead (after a wait for a key) is not
          // queued: it would only delay what comes after it.
          if (this.queuedMs() > 200 && samples.every((s) => s === 0)) return;
          this.posted += samples.length;
          node.port.postMessage({ samples }, [samples.buffer]);
        },
        drain() {
          if (!Sound.runningContext() || this.posted === this.consumed) return Promise.resolve();
          const limit = this.queuedMs() + 1000;
          return new Promise((resolve) => {
            this.drained.push(resolve);
            node.port.postMessage({ drain: true });
            setTimeout(resolve, limit);
          });
        },
        close() {
          setTimeout(() => node.disconnect(), 100);
        },
      };
      node.port.onmessage = (event) => {
        stream.consumed = event.data.consumed;
        if (event.data.empty) stream.drained.splice(0).forEach((resolve) => resolve());
      };
      return stream;
    },
  };

  // ---- keys from the page's keyboard, for a run without scripted keys

  const Keyboard = {
    queue: [],
    waiting: null,
    ended: false,
    push(bytes) {
      for (const b of bytes) this.queue.push(b & 0xFF);
      this.wake();
    },
    end() {
      this.ended = true;
      this.wake();
    },
    reset() {
      this.queue = [];
      this.ended = false;
    },
    wake() {
      if (this.waiting && (this.queue.length || this.ended)) {
        const resolve = this.waiting;
        this.waiting = null;
        resolve(this.queue.length ? this.queue.shift() : -1);
      }
    },
    available() { return this.queue.length > 0 || this.ended; },
    read() {
      return new Promise((resolve) => {
        this.waiting = resolve;
        this.wake();
      });
    },
  };

  // The bytes DOS console input gives for a key, as the Linux terminal input
  // gives them: characters as code page 437, control keys as their codes,
  // extended keys as 0 and the scan code. Null for a key that gives none.
  const SCAN_CODES = {
    ArrowUp: 0x48, ArrowDown: 0x50, ArrowRight: 0x4D, ArrowLeft: 0x4B,
    Home: 0x47, End: 0x4F, Insert: 0x52, Delete: 0x53, PageUp: 0x49, PageDown: 0x51,
    F1: 0x3B, F2: 0x3C, F3: 0x3D, F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42,
    F9: 0x43, F10: 0x44, F11: 0x85, F12: 0x86,
  };
  const CONTROL_KEYS = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };
  // Code page 437's upper half, as the text mode shows it.
  const CP437_HIGH = [...('ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐' +
    '└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0')];
  const FROM_UNICODE = new Map(CP437_HIGH.map((c, i) => [c, 0x80 + i]));
  function unicodeToCp437(character) {
    const code = character.codePointAt(0);
    if (code >= 0x20 && code < 0x7F) return code;
    const byte = FROM_UNICODE.get(character);
    return byte === undefined ? null : byte;
  }
  // A program's output as text: code page 437, lines ended by CR LF.
  function text(bytes) {
    let out = '';
    for (const b of bytes) {
      if (b >= 0x80) out += CP437_HIGH[b - 0x80];
      else if (b === 0x0A || b === 0x09 || b >= 0x20) out += String.fromCharCode(b);
    }
    return out;
  }
  function keyBytes(event) {
    if (event.key === 'Tab' && event.shiftKey) return [0, 0x0F];
    if (SCAN_CODES[event.key] !== undefined) return [0, SCAN_CODES[event.key]];
    if (CONTROL_KEYS[event.key] !== undefined) return [CONTROL_KEYS[event.key]];
    if (event.ctrlKey && !event.altKey && event.key.length === 1) {
      const c = event.key.toUpperCase().charCodeAt(0);
      if (c >= 0x40 && c <= 0x5F) return [c - 0x40];
      if (event.key === '2') return [0, 0x03];
      return null;
    }
    if (event.key.length >= 1 && [...event.key].length === 1 && !event.metaKey) {
      const byte = unicodeToCp437(event.key);
      return byte === null ? null : [byte];
    }
    return null;
  }

  // ---- one run

  function latin1Bytes(text) {
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
      const c = text.charCodeAt(i);
      if (c > 255) throw new RangeError('keys: character ' + c + ' is not a byte');
      bytes[i] = c;
    }
    return bytes;
  }

  function joinedUtf8(strings) {
    return encoder.encode(strings.join('\0'));
  }

  function splitUtf8(bytes) {
    return bytes.length ? decoder.decode(bytes).split('\0') : [];
  }

  function concat(chunks, Type = Uint8Array) {
    let size = 0;
    for (const c of chunks) size += c.length;
    const out = new (chunks.length ? chunks[0].constructor : Type)(size);
    let at = 0;
    for (const c of chunks) { out.set(c, at); at += c.length; }
    return out;
  }

  function rgba(frame) {
    if (!frame) return null;
    const pixels = frame.width * frame.height;
    const out = new Uint8ClampedArray(pixels * 4);
    const rgb = frame.rgb;
    for (let i = 0, j = 0, o = 0; i < pixels; ++i, j += 3, o += 4) {
      out[o] = rgb[j];
      out[o + 1] = rgb[j + 1];
      out[o + 2] = rgb[j + 2];
      out[o + 3] = 255;
    }
    return { width: frame.width, height: frame.height, pixelAspect: frame.pixelAspect, rgba: out };
  }

  function writeFolder(FS, files) {
    FS.mkdir(RUN_FOLDER);
    for (const [name, data] of Object.entries(files || {})) {
      const parts = name.split(/[\\/]/).filter((p) => p.length);
      if (!parts.length) throw new TypeError('files: an empty file name');
      let path = RUN_FOLDER;
      for (const folder of parts.slice(0, -1)) {
        path += '/' + folder;
        if (!FS.analyzePath(path).exists) FS.mkdir(path);
      }
      const bytes = data instanceof Uint8Array ? data : new Uint8Array(data);
      FS.writeFile(path + '/' + parts[parts.length - 1], bytes);
    }
    FS.chdir(RUN_FOLDER);
  }

  function readFolder(FS, path = RUN_FOLDER, prefix = '', out = {}) {
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const full = path + '/' + name;
      const stat = FS.stat(full);
      if (FS.isDir(stat.mode)) readFolder(FS, full, prefix + name + '/', out);
      else if (FS.isFile(stat.mode)) out[prefix + name] = FS.readFile(full);
    }
    return out;
  }

  // The folder after a child ran: what it changed, made or removed.
  function takeBack(FS, before, after) {
    for (const [name, data] of Object.entries(after)) {
      const old = before[name];
      if (old && old.length === data.length && old.every((b, i) => b === data[i])) continue;
      const parts = name.split('/');
      let path = RUN_FOLDER;
      for (const folder of parts.slice(0, -1)) {
        path += '/' + folder;
        if (!FS.analyzePath(path).exists) FS.mkdir(path);
      }
      FS.writeFile(RUN_FOLDER + '/' + name, data);
    }
    for (const name of Object.keys(before))
      if (!(name in after)) FS.unlink(RUN_FOLDER + '/' + name);
  }

  class ExitSignal {
    constructor(status) { this.status = status; }
  }

  // What the runs of one Quorbo.run share, its children's included.
  class Session {
    constructor(options) {
      this.failed = false;
      this.report = [];
      this.messages = [];
      this.onFrame = options.onFrame || null;
      this.onReport = options.onReport || null;
      this.stopped = false;
      this.streams = [];
    }
  }

  class Run {
    constructor(session, request) {
      this.session = session;
      this.request = request;
      this.keysScripted = request.keys !== null;
      this.consoleOnScreen = request.consoleOnScreen;
      this.soundMode = SOUND_MODES[request.sound];
      this.traceWanted = request.trace;
      this.stdout = [];
      this.stderr = [];
      this.records = [];
      this.traceChunks = [];
      this.sound = null;
      this.captured = [];
      this.stream = null;
      this.children = [];
      this.lastChildOutput = new Uint8Array(0);
      this.lastFrameAt = -Infinity;
      this.stringCache = [joinedUtf8(request.args), joinedUtf8(request.env),
        request.keys || new Uint8Array(0), joinedUtf8([request.programPath])];
      this.ended = new Promise((resolve, reject) => {
        this.resolveEnd = resolve;
        this.rejectEnd = reject;
      });
    }

    // -- what the module asks of its run (pc/web/quorbo_library.js)
    strings(kind) { return this.stringCache[kind]; }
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
      }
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
    // VGA's does: the page redraws it in the phase of the moment.
    readKey() {
      const key = Keyboard.read();
      if (this.request.top && this.session.onFrame && this.M) {
        const blinking = setInterval(() => {
          const frame = Math.floor(performance.now() * 70 / 1000);
          this.M._quorbo_redraw(Math.floor(frame / 16) % 2 === 0 ? 1 : 0, Math.floor(frame / 8) % 2 === 0 ? 1 : 0);
        }, 1000 * 8 / 70);
        key.then(() => clearInterval(blinking));
      }
      return key;
    }
    frameWanted(now) {
      if (!this.request.top || !this.session.onFrame || this.session.stopped) return false;
      const t = performance.now();
      if (!now && t - this.lastFrameAt < FRAME_INTERVAL_MS) return false;
      this.lastFrameAt = t;
      return true;
    }
    present(frame) {
      this.session.onFrame(rgba(frame));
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
    soundCapture(samples) { this.captured.push(samples); }
    soundCaptured(sounded) {
      this.sound = sounded ? concat(this.captured, Int16Array) : null;
      this.captured = [];
    }
    // A child shares this run's folder: it gets the folder as it stands and
    // this run gets back what the child changed.
    childRequest(name, argBytes, envBytes) {
      const program = String(name).toLowerCase();
      if (!(program in PROGRAMS)) return null;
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
        if (!request) return -1;
        return this.childEnded(request, await execute(this.session, request));
      } catch (e) {
        this.rejectEnd(e);
        return new Promise(() => {}); // the parent never goes on
      }
    }
    runChildNow(name, argBytes, envBytes) {
      const request = this.childRequest(name, argBytes, envBytes);
      if (!request) return -1;
      return this.childEnded(request, executeNow(this.session, request, this.module));
    }
    childOutput() { return this.lastChildOutput; }
    exit(status, frame) {
      if (this.stream) this.stream.close();
      this.end = { status, frame };
      this.resolveEnd(this.end);
      return new ExitSignal(status);
    }
    cannotWait(what) {
      throw new Error('a run in fast pacing with scripted keys met ' + what);
    }
  }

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
      const pending = M.ccall('quorbo_main', null, ['number'], [PROGRAMS[request.program]], { async: true });
      if (pending && pending.then) pending.then(() => run.rejectEnd(new Error('the program returned')), fail);
    } catch (e) {
      fail(e);
    }
  }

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
    };
  }

  // Runs one program on a fresh instance of the waiting module and collects
  // what it left.
  async function execute(session, request) {
    const run = new Run(session, request);
    const M = await newInstance(run);
    startProgram(M, run, request, (e) => { if (!(e instanceof ExitSignal)) run.rejectEnd(e); });
    return collect(M, run, await run.ended);
  }

  // The same on the fast module, start to end before it returns.
  function executeNow(session, request, module) {
    const run = new Run(session, request);
    run.module = module;
    let error = null;
    const M = newInstanceNow(run, module);
    startProgram(M, run, request, (e) => { if (!(e instanceof ExitSignal)) error = e; });
    if (error) throw error;
    if (!run.end) throw new Error('the program did not end');
    return collect(M, run, run.end);
  }

  function checkOptions(options) {
    const program = String(options.program || '').toLowerCase();
    if (!(program in PROGRAMS))
      throw new TypeError('program: "' + options.program + '" is none of spkplay, velorin, pixshau, QUORBO$');
    const sound = options.sound === undefined ? 'live' : options.sound;
    if (!(sound in SOUND_MODES)) throw new TypeError('sound: "' + sound + '" is none of none, live, capture');
    const args = (options.args || []).map(String);
    const keys = options.keys === undefined || options.keys === null ? null : latin1Bytes(String(options.keys));
    return { program, sound, args, keys };
  }

  // The environment of a run: the caller's variables, the machine and the
  // clock (the options decide over the same variables in `env`).
  function environment(options, keys) {
    const env = new Map();
    for (const [name, value] of Object.entries(options.env || {})) env.set(name, name + '=' + value);
    if (options.machine !== undefined || !env.has('QUORBO_MACHINE'))
      env.set('QUORBO_MACHINE', 'QUORBO_MACHINE=' + (options.machine === undefined ? 'at' : options.machine));
    if (options.clock !== undefined || !env.has('QUORBO_CLOCK'))
      env.set('QUORBO_CLOCK', 'QUORBO_CLOCK=' + (options.clock === undefined ?
        (keys !== null ? 'fast' : 'realtime') : options.clock));
    return [...env.values()];
  }

  let busy = Promise.resolve();

  // Whether a run may wait: paced, keys from the page, or live sound (the
  // run's own QUORBO_SOUND decides over the option, as in the module).
  function waits(request) {
    const value = (name) => {
      const entry = request.env.find((e) => e.startsWith(name + '='));
      return entry === undefined ? undefined : entry.slice(name.length + 1);
    };
    const sound = value('QUORBO_SOUND');
    const live = sound === undefined ? request.sound === 'live' : sound === 'live' || sound === 'auto';
    return request.keys === null || value('QUORBO_CLOCK') !== 'fast' || live;
  }

  async function run(options = {}) {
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
    if (sound === 'live') await Sound.prepare();
    // Runs from the page's keyboard take turns: there is one keyboard.
    const previous = busy;
    let done;
    if (keys === null) {
      busy = new Promise((resolve) => { done = resolve; });
      await previous;
      Keyboard.reset();
    }
    const session = new Session(options);
    sessions.add(session);
    try {
      const result = waits(request) ? await execute(session, request) :
        executeNow(session, request, await compiledModule('fast'));
      return {
        status: result.status,
        stdout: result.stdout,
        stderr: result.stderr,
        files: result.files,
        sound: result.sound,
        children: result.children,
        frame: rgba(result.frame),
        report: session.report,
        messages: session.messages,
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

  // A context for an instance that runs no program (mksample's coding).
  function quietRun() {
    const run = new Run(new Session({}), {
      args: ['mksample'], env: [], keys: new Uint8Array(0), sound: 'none', trace: false,
      consoleOnScreen: false, programPath: '', top: false,
    });
    return run;
  }

  // mksample: mono samples at `rate` bits a second become a sample file.
  async function makeSample(samples, rate) {
    const M = newInstanceNow(quietRun(), await compiledModule('fast'));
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

  // A sound file's contents, mixed to mono and resampled to `rate` by the
  // browser's own decoder.
  async function decodeSound(bytes, rate) {
    const probe = new OfflineAudioContext(1, 1, 44100);
    const decoded = await probe.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
    const length = Math.max(1, Math.ceil(decoded.duration * rate));
    const offline = new OfflineAudioContext(1, length, rate);
    const source = offline.createBufferSource();
    source.buffer = decoded;
    source.connect(offline.destination);
    source.start();
    const rendered = await offline.startRendering();
    return rendered.getChannelData(0);
  }

  window.Quorbo = {
    run,
    makeSample,
    decodeSound,
    machines: MACHINES.slice(),
    programs: ['spkplay', 'velorin', 'pixshau', 'QUORBO$'],
    // Keys for a run that reads the page's keyboard: bytes, or a key event.
    sendKeys(text) { Keyboard.push(latin1Bytes(String(text))); },
    sendKeyEvent(event) {
      const bytes = keyBytes(event);
      if (bytes) Keyboard.push(bytes);
      return !!bytes;
    },
    keyBytes,
    text,
    // Ends the keyboard's input, as the end of a pipe does: the program ends
    // as on Ctrl-C when it next reads a key.
    endKeys() { Keyboard.end(); },
    // Whether a program waits for a key from the page now.
    waitingForKey() { return Keyboard.waiting !== null; },
    stop,
    // Sound needs a user gesture: the page calls this from its start button.
    async startAudio() {
      const ok = await Sound.prepare();
      if (ok) await Sound.resume();
      return ok ? Sound.context.state : Sound.unavailable;
    },
    audioState() { return Sound.context ? Sound.context.state : (Sound.unavailable ? 'unavailable' : 'none'); },
    // Compiles the module ahead of the first run.
    ready: null,
  };
  window.Quorbo.ready = Promise.all([compiledModule('waiting'), compiledModule('fast')]).then(() => true);
})();
