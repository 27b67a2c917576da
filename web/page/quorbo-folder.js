// The folder a program runs on: which files are samples and pictures,
// and the files as the pickers, a drop, a folder handle or the demo set
// give them, name -> bytes.

export const SAMPLE = /\.\$(DT|MS)$/i;
export const PICTURE = /\.PCX$/i;

export function timingWord(bytes) {
  return bytes.length >= 2 ? bytes[0] | bytes[1] << 8 : null;
}


export async function readFileList(list) {
  const files = new Map();
  for (const file of list) {
    // A folder's files come with its name in front: the folder itself is
    // the current folder.
    let relative = file.webkitRelativePath || file.name;
    // The browser gives a \ in a file's own name as / in its folder path:
    // the name keeps it, so that it is refused rather than taken for a
    // folder.
    const tail = file.name.replaceAll('\\', '/');
    if (file.webkitRelativePath && tail !== file.name && relative.endsWith('/' + tail))
      relative = relative.slice(0, relative.length - tail.length) + file.name;
    const name = relative.includes('/') ? relative.split('/').slice(1).join('/') : relative;
    files.set(name, new Uint8Array(await file.arrayBuffer()));
  }
  return files;
}

async function readEntry(entry, prefix, files) {
  if (entry.isFile) {
    const file = await new Promise((resolve, reject) => entry.file(resolve, reject));
    files.set(prefix + entry.name, new Uint8Array(await file.arrayBuffer()));
  } else if (entry.isDirectory) {
    const reader = entry.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      for (const e of batch) await readEntry(e, prefix + entry.name + '/', files);
    }
  }
}

// Dropped items: files as they are, one folder as the current folder.
export async function readDrop(items) {
  const entries = [...items].map((i) => i.webkitGetAsEntry && i.webkitGetAsEntry()).filter(Boolean);
  const files = new Map();
  if (entries.length === 1 && entries[0].isDirectory) {
    const reader = entries[0].createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) break;
      for (const e of batch) await readEntry(e, '', files);
    }
  } else {
    for (const e of entries) await readEntry(e, '', files);
  }
  return files;
}

export async function readHandle(handle, prefix = '', files = new Map()) {
  for await (const [name, entry] of handle.entries()) {
    if (entry.kind === 'file') files.set(prefix + name, new Uint8Array(await (await entry.getFile()).arrayBuffer()));
    else await readHandle(entry, prefix + name + '/', files);
  }
  return files;
}

export async function demoSet() {
  const data = window.quorboFileData;
  if (data) {
    const bytes = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return new Map(Object.values(data.demo).flatMap((kind) => Object.entries(kind)).map(([n, b]) => [n, bytes(b)]));
  }
  const index = await (await fetch('demo/index.json')).json();
  const files = new Map();
  await Promise.all(['samples', 'pictures'].flatMap((kind) => index[kind].map(async (name) => {
    const response = await fetch(`demo/${kind}/${encodeURIComponent(name)}`);
    files.set(name, new Uint8Array(await response.arrayBuffer()));
  })));
  return files;
}
