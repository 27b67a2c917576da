// Keys and text: the page's keyboard as the PC's console input, code page
// 437 both ways.

// ---- keys from the page's keyboard, for a run without scripted keys

export const Keyboard = {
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
export function text(bytes) {
  let out = '';
  for (const b of bytes) {
    if (b >= 0x80) out += CP437_HIGH[b - 0x80];
    else if (b === 0x0A || b === 0x09 || b >= 0x20) out += String.fromCharCode(b);
  }
  return out;
}
export function keyBytes(event) {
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

// The browser's own keys, which never go to the PC: reload (F5, Ctrl+R,
// Ctrl+Shift+R), the address bar (Ctrl+L, Alt+D, F6), tabs and windows
// (Ctrl+T, Ctrl+W, Ctrl+N, Ctrl+Tab, Ctrl+PageUp/PageDown, Ctrl+1 to 9), find
// (Ctrl+F), zoom (Ctrl with +, - or 0), full screen (F11), the developer
// tools (F12, Ctrl+Shift+I), and any key with Alt or Meta held.
const BROWSER_KEYS = new Set(['F5', 'F6', 'F11', 'F12']);
const BROWSER_CTRL_KEYS = new Set(['r', 'l', 't', 'w', 'n', 'f', 'Tab', 'PageUp', 'PageDown', '+', '-', '=', '_', '0',
  '1', '2', '3', '4', '5', '6', '7', '8', '9']);
export function browserKeeps(event) {
  if (event.altKey || event.metaKey || BROWSER_KEYS.has(event.key)) return true;
  if (!event.ctrlKey) return false;
  const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  return BROWSER_CTRL_KEYS.has(key) || (event.shiftKey && key === 'i');
}

// ---- one run

export function latin1Bytes(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    if (c > 255) throw new RangeError('keys: character ' + c + ' is not a byte');
    bytes[i] = c;
  }
  return bytes;
}
