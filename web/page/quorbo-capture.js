// A run's captured sound, gathered in one buffer of 16-bit samples that
// grows in place (a resizable ArrayBuffer) and is handed over as it stands,
// cut to its length: no chunks to join and no copy at the end. Where the
// browser has no resizable buffers it grows by copying.
const SAMPLE_BYTES = 2;
// The most a buffer grows to in place: 48 minutes at 48 kHz. Beyond it the
// samples move to a plain buffer that grows by copying.
const MAX_BYTES = 256 << 20;
// Room for the sound of a whole 64 KB sample at 11,025 bits a second, and
// some: the buffer that the page readies ahead (see prepare) is this big.
const PREPARED_SAMPLES = 1 << 22;

function resizable(bytes) {
  try {
    const buffer = new ArrayBuffer(bytes, { maxByteLength: MAX_BYTES });
    return buffer.resizable ? buffer : null;
  } catch {
    return null;
  }
}

// One buffer readied while the page was idle, its memory touched, so that
// the next run's sound goes into memory the system has already handed over.
let prepared = null;

export function prepare() {
  if (prepared) return;
  const buffer = resizable(PREPARED_SAMPLES * SAMPLE_BYTES);
  if (!buffer) return;
  new Int16Array(buffer).fill(0);
  prepared = buffer;
}

export class Capture {
  constructor() {
    this.buffer = null;
    this.samples = new Int16Array(0);
    this.length = 0;
  }

  append(samples) {
    const length = this.length + samples.length;
    if (length > this.samples.length) this.grow(length);
    this.samples.set(samples, this.length);
    this.length = length;
  }

  grow(length) {
    if (!this.buffer && prepared && prepared.byteLength >= length * SAMPLE_BYTES) {
      this.buffer = prepared;
      prepared = null;
      this.samples = new Int16Array(this.buffer);
      return;
    }
    const bytes = Math.max(length, 2 * this.samples.length, 1 << 16) * SAMPLE_BYTES;
    if (this.buffer && bytes <= MAX_BYTES) {
      this.buffer.resize(bytes);
    } else {
      const buffer = this.samples.length === 0 && bytes <= MAX_BYTES ? resizable(bytes) : null;
      this.buffer = buffer;
      const grown = new Int16Array(buffer || new ArrayBuffer(bytes));
      grown.set(this.samples.subarray(0, this.length));
      this.samples = grown;
      return;
    }
    this.samples = new Int16Array(this.buffer);
  }

  // The samples, as an Int16Array of exactly their number; the capture is
  // empty after it.
  take() {
    let out;
    if (this.buffer) {
      this.buffer.resize(this.length * SAMPLE_BYTES);
      out = new Int16Array(this.buffer, 0, this.length);
    } else {
      out = this.samples.slice(0, this.length);
    }
    this.buffer = null;
    this.samples = new Int16Array(0);
    this.length = 0;
    return out;
  }
}
