// The run's folder in the instance's file system: the caller's files
// written in, read back out, and what a child changed taken back.

export const RUN_FOLDER = '/c';

export function writeFolder(FS, files) {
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

export function readFolder(FS, path = RUN_FOLDER, prefix = '', out = {}) {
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
export function takeBack(FS, before, after) {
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
