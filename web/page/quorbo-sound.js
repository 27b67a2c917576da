// Time and sound for the runs: the page's clock, and live sound through one
// audio context and a worklet node per run.
import { base, fileData } from './quorbo-modules.js';

const SOUND_RATE = 48000;

// ---- the clock: the audio output's while it plays, else the page's

export const clock = {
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

export const Sound = {
  context: null,
  loading: null,
  unavailable: null, // why there is no output, once known
  silent: null, // why the output did not start when last asked to

  // Sets up the context and the worklet; true when sound can be played.
  // Browsers start a context only after a user gesture: one made before
  // that is resumed by the page's start button.
  async prepare() {
    if (this.context) return true;
    if (this.unavailable) return false;
    if (!this.loading) {
      this.loading = (async () => {
        // Browsers give worklets only to a secure page.
        if (!window.isSecureContext) throw new Error('sound needs a secure page: https, localhost or 127.0.0.1');
        const Context = window.AudioContext || window.webkitAudioContext;
        if (!Context || !window.AudioWorkletNode) throw new Error('this browser has no Web Audio worklets');
        const context = new Context({ sampleRate: SOUND_RATE, latencyHint: 'interactive' });
        // A page opened as a file gives the worklet as data: it may load no
        // file of its own.
        await context.audioWorklet.addModule(fileData ?
          'data:text/javascript,' + encodeURIComponent(fileData.worklet) : base + 'sound-worklet.js');
        this.context = context;
      })().catch((e) => { this.unavailable = String(e.message || e); });
    }
    await this.loading;
    return !!this.context;
  },
  // Starts the output, waiting for it at most `limit` ms: a browser with no
  // sound device may keep the context suspended for ever. True once it runs.
  async start(limit = 1000) {
    if (!this.context) return false;
    if (this.context.state !== 'running') {
      let timer;
      await Promise.race([this.context.resume().catch(() => {}),
        new Promise((resolve) => { timer = setTimeout(resolve, limit); })]);
      clearTimeout(timer);
    }
    const running = this.context.state === 'running';
    this.silent = running ? null :
      "the browser's audio output did not start within a second: is there a sound device?";
    return running;
  },
  // Why a run has no live sound, in a few words.
  whySilent() {
    return this.unavailable || this.silent || 'the browser gives the page no audio output';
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
  // None while the output does not run: the run is silent then, and paced
  // by the page's clock.
  open() {
    if (!this.runningContext()) return null;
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
