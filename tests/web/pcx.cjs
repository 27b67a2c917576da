// PCX pictures for the tests, drawn from a pixel function: any size, 1 to 8
// bits a pixel in 1 to 4 planes, encoded or not, with the 16-colour palette
// in the header and the 256-colour one behind its marker at the end; and the
// same files broken on purpose.
'use strict';

function encodeLine(bytes, encoded) {
  if (!encoded) return Buffer.from(bytes);
  const out = Buffer.alloc(2 * bytes.length);
  let size = 0;
  for (let i = 0; i < bytes.length;) {
    let n = 1;
    while (i + n < bytes.length && bytes[i + n] === bytes[i] && n < 63) ++n;
    if (n > 1 || bytes[i] >= 0xC0) out[size++] = 0xC0 | n;
    out[size++] = bytes[i];
    i += n;
  }
  return out.subarray(0, size);
}

function pcx({ width, height, bits = 8, planes = 1, version = 5, encoded = true,
  pixel = (x, y) => (x ^ y) & ((1 << (bits * planes)) - 1), palette16 = null, palette256 = null,
  bytesPerLine = null }) {
  const perLine = bytesPerLine ?? Math.ceil((width * bits) / 8);
  const head = Buffer.alloc(128);
  head[0] = 10;
  head[1] = version;
  head[2] = encoded ? 1 : 0;
  head[3] = bits;
  head.writeInt16LE(0, 4);
  head.writeInt16LE(0, 6);
  head.writeInt16LE(width - 1, 8);
  head.writeInt16LE(height - 1, 10);
  const p16 = palette16 || Array.from({ length: 16 }, (_, i) => [i * 17, 255 - i * 13, (i * 71) & 255]);
  p16.forEach(([r, g, b], i) => { head[16 + i * 3] = r; head[17 + i * 3] = g; head[18 + i * 3] = b; });
  head[65] = planes & 0xFF;
  head.writeInt16LE(perLine, 66);
  head.writeInt16LE(1, 68);
  const lines = [];
  const values = new Array(width);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) values[x] = pixel(x, y);
    for (let plane = 0; plane < planes; ++plane) {
      const line = new Uint8Array(perLine);
      for (let x = 0; x < width && (x * bits) >> 3 < perLine; ++x) {
        const v = bits === 8 ? values[x] & 0xFF : (values[x] >> (plane * bits)) & ((1 << bits) - 1);
        const bit = x * bits;
        line[bit >> 3] |= v << (8 - bits - (bit & 7));
      }
      lines.push(encodeLine(line, encoded));
    }
  }
  const parts = [head, ...lines];
  if (palette256 !== false && bits === 8) {
    const p = palette256 || Array.from({ length: 256 }, (_, i) => [i, (i * 3) & 255, 255 - i]);
    parts.push(Buffer.from([0x0C]), Buffer.from(p.flat()));
  }
  return Buffer.concat(parts);
}

// The file with its header bytes from `at` replaced.
function patched(file, at, bytes) {
  const out = Buffer.from(file);
  Buffer.from(bytes).copy(out, at);
  return out;
}

module.exports = { pcx, patched };
