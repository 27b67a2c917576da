// The folder as files people use: samples as WAV, pictures as PNG,
// zipped; and a file handed to the browser's downloads.
import { PICTURE, SAMPLE } from './quorbo-folder.js';

// fflate (zip and deflate) is needed only for files the page makes, so it
// is loaded off the way to the first screen: when first asked for, or when
// the page is idle after it is ready.
let fflateLoading = null;
export function needFflate() {
  if (window.fflate) return Promise.resolve(window.fflate);
  if (!fflateLoading) {
    fflateLoading = import('./quorbo-modules.js')
      .then(({ base, loadScript }) => loadScript(base + 'fflate.js'))
      .then(() => window.fflate, (e) => {
        fflateLoading = null;
        throw e;
      });
  }
  return fflateLoading;
}

// A picture as the PNG file of what PIXSHAU shows of it on the machine, as
// the kit writes it (QUORBO_VIDEO), or null.
export async function picturePng(name, bytes, machine) {
  const png = 'picture.png';
  const r = await Quorbo.run({ program: 'pixshau', args: [name], files: { [name]: bytes }, keys: '',
    sound: 'none', machine, env: { QUORBO_VIDEO: png } });
  return r.status === 0 && r.files[png] ? r.files[png] : null;
}

// A sample as the WAV file of its sound on the machine, as the kit writes it
// (QUORBO_SOUND), or null when it sounds nothing (the kit then writes none).
async function sampleWav(name, bytes, machine) {
  const wav = 'sound.wav';
  const r = await Quorbo.run({ program: 'spkplay', args: [name], files: { [name]: bytes }, keys: '',
    sound: 'none', machine, env: { QUORBO_SOUND: wav } });
  return r.status === 0 && r.files[wav] ? r.files[wav] : null;
}

// Every sample as a WAV file of its sound at its speed on the chosen PC,
// every picture as a PNG file of what PIXSHAU shows; what plays or shows
// nothing is left out and named.
export async function exportFolder(folder, machine, onStep = () => {}) {
  const names = [...folder.keys()].sort().filter((n) => SAMPLE.test(n) || PICTURE.test(n));
  const out = {};
  const skipped = [];
  for (const [i, name] of names.entries()) {
    onStep(i, names.length, name);
    await new Promise((resolve) => setTimeout(resolve, 0));
    if (SAMPLE.test(name)) {
      const wav = await sampleWav(name, folder.get(name), machine);
      if (wav) out[name + '.wav'] = wav;
      else skipped.push(name);
    } else {
      const png = await picturePng(name, folder.get(name), machine);
      if (png) out[name + '.png'] = png;
      else skipped.push(name);
    }
  }
  onStep(names.length, names.length, '');
  return { files: out, skipped };
}

// A file to the browser's downloads.
export function saveBlob(blob, name) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}
