// The speaker's voice on the page's audio output: one node a run, fed with
// the 48 kHz samples the program's speaker renders, played in order. It
// starts with a short lead of silence, so that a producer paced to this
// output's own clock never runs dry, and tells the page how much it has
// played, so that the producer knows how far ahead it is.
const LEAD = 0.08; // seconds of silence queued ahead
const REPORT_EVERY = 4; // render quanta between reports of what was played
const SCALE = 1 / 32768;

class QuorboSpeaker extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];
    this.offset = 0; // into the first chunk
    this.lead = Math.round(LEAD * sampleRate);
    this.consumed = 0; // samples of the page's taken, played or dropped
    this.quanta = 0;
    this.draining = false;
    this.port.onmessage = (event) => {
      if (event.data.samples) this.chunks.push(event.data.samples);
      if (event.data.drain) this.draining = true;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    // The lead of silence, again after running dry, so one late delivery
    // does not turn into a stutter.
    while (this.lead > 0 && i < out.length) {
      out[i++] = 0;
      --this.lead;
    }
    while (i < out.length && this.chunks.length) {
      const chunk = this.chunks[0];
      const n = Math.min(out.length - i, chunk.length - this.offset);
      for (let k = 0; k < n; ++k) out[i + k] = chunk[this.offset + k] * SCALE;
      i += n;
      this.offset += n;
      this.consumed += n;
      if (this.offset === chunk.length) {
        this.chunks.shift();
        this.offset = 0;
      }
    }
    if (i < out.length) {
      out.fill(0, i);
      if (!this.draining && this.consumed > 0) this.lead = Math.round(LEAD / 2 * sampleRate);
    }
    const empty = this.chunks.length === 0;
    if (++this.quanta % REPORT_EVERY === 0 || (this.draining && empty)) {
      this.port.postMessage({ consumed: this.consumed, empty });
      if (empty) this.draining = false;
    }
    return true;
  }
}

registerProcessor('quorbo-speaker', QuorboSpeaker);
