// The page's side of the browser host (pc/web/page_imports.h), linked into
// the module as an Emscripten JavaScript library. Every function speaks to
// `Module.quorboRun`, the run that the page's runner (web/page/quorbo.js)
// hands each fresh instance before it starts the program.
//
// The module with Asyncify suspends the program where it waits; the one
// without runs only what never waits (fast pacing, scripted keys, no live
// sound), and its children synchronously.

mergeInto(LibraryManager.library, {
  quorbo_strings_size: function (kind) {
    return Module.quorboRun.strings(kind).length;
  },
  quorbo_strings_copy: function (kind, out) {
    HEAPU8.set(Module.quorboRun.strings(kind), out);
  },
  quorbo_top_level: function () {
    return Module.quorboRun.request.top ? 1 : 0;
  },
  quorbo_keys_scripted: function () {
    return Module.quorboRun.keysScripted ? 1 : 0;
  },
  quorbo_console_on_screen: function () {
    return Module.quorboRun.consoleOnScreen ? 1 : 0;
  },
  quorbo_sound_mode: function () {
    return Module.quorboRun.soundMode;
  },
  quorbo_trace_wanted: function () {
    return Module.quorboRun.traceWanted ? 1 : 0;
  },

  quorbo_output: function (handle, bytes, size) {
    Module.quorboRun.output(handle, HEAPU8.slice(bytes, bytes + size));
  },
  quorbo_kit_line: function (kind, line) {
    Module.quorboRun.kitLine(kind, UTF8ToString(line));
  },
  quorbo_play_report: function (file, machine, word, delay, passUnits, speed, times) {
    Module.quorboRun.playReport({
      file: UTF8ToString(file), machine: UTF8ToString(machine), word, delay, passUnits,
      speed: ['as asked', 'fast', 'slow'][speed], times,
    });
  },
  quorbo_kit_failed: function () {
    return Module.quorboRun.kitFailed() ? 1 : 0;
  },
  quorbo_trace_lines: function (text, size) {
    Module.quorboRun.traceLines(HEAPU8.slice(text, text + size));
  },

  quorbo_wall_ms: function () {
    return Module.quorboRun.wallMs();
  },
#if ASYNCIFY
  quorbo_sleep__deps: ['$Asyncify'],
  quorbo_sleep: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      // A run that is being stopped is not paced: it goes on at once.
      var waiting = Module.quorboRun.sleep(ms);
      if (waiting) waiting.then(function () { wakeUp(0); });
      else wakeUp(0);
    });
  },
#else
  quorbo_sleep: function (ms) {
    Module.quorboRun.cannotWait('a pause of ' + ms + ' ms');
  },
#endif

  quorbo_key_available: function () {
    return Module.quorboRun.keyAvailable() ? 1 : 0;
  },
#if ASYNCIFY
  quorbo_read_key__deps: ['$Asyncify'],
  quorbo_read_key: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.quorboRun.readKey().then(wakeUp);
    });
  },
#else
  quorbo_read_key: function () {
    Module.quorboRun.cannotWait('a key from the page');
  },
#endif

  quorbo_frame_wanted: function (now) {
    return Module.quorboRun.frameWanted(now !== 0) ? 1 : 0;
  },
  quorbo_present: function (rgba, width, height, pixelAspect) {
    Module.quorboRun.present({
      width: width, height: height, pixelAspect: pixelAspect,
      rgba: new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4).slice(),
    });
  },

  quorbo_sound_open: function () {
    return Module.quorboRun.soundOpen() ? 1 : 0;
  },
  quorbo_sound_write: function (samples, count) {
    Module.quorboRun.soundWrite(HEAP16.slice(samples >> 1, (samples >> 1) + count));
  },
  quorbo_sound_queued_ms: function () {
    return Module.quorboRun.soundQueuedMs();
  },
#if ASYNCIFY
  quorbo_sound_drain__deps: ['$Asyncify'],
  quorbo_sound_drain: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.quorboRun.soundDrain().then(function () { wakeUp(0); });
    });
  },
#else
  quorbo_sound_drain: function () {},
#endif
  quorbo_sound_capture: function (samples, count) {
    Module.quorboRun.soundCapture(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
  },
  quorbo_sound_captured: function (sounded) {
    Module.quorboRun.soundCaptured(sounded !== 0);
  },

#if ASYNCIFY
  quorbo_run_child__deps: ['$Asyncify'],
  quorbo_run_child: function (program, args, argsSize, env, envSize) {
    var name = UTF8ToString(program);
    var argBytes = HEAPU8.slice(args, args + argsSize);
    var envBytes = HEAPU8.slice(env, env + envSize);
    return Asyncify.handleSleep(function (wakeUp) {
      Module.quorboRun.runChild(name, argBytes, envBytes).then(wakeUp);
    });
  },
#else
  quorbo_run_child: function (program, args, argsSize, env, envSize) {
    return Module.quorboRun.runChildNow(UTF8ToString(program), HEAPU8.slice(args, args + argsSize),
                                        HEAPU8.slice(env, env + envSize));
  },
#endif
  quorbo_child_output_size: function () {
    return Module.quorboRun.childOutput().length;
  },
  quorbo_child_output_copy: function (out) {
    HEAPU8.set(Module.quorboRun.childOutput(), out);
  },

  quorbo_exit: function (status, rgba, width, height, pixelAspect) {
    var frame = rgba && width > 0 && height > 0 ? {
      width: width, height: height, pixelAspect: pixelAspect,
      rgba: new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4).slice(),
    } : null;
    // Unwinds the program's stack: the instance is done with.
    throw Module.quorboRun.exit(status, frame);
  },
});
