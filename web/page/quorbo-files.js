// The run's folder in the instance's file system: the caller's files
// written in, read back out, and what a child changed taken back.

export const RUN_FOLDER = '/c';

// The files' names are checked (namesProblems) before they come here.
export function writeFolder(FS, files) {
  FS.mkdir(RUN_FOLDER);
  for (const [name, data] of Object.entries(files || {})) {
    const parts = name.split(/[\\/]/);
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

// Why `name` cannot be a file of the run's folder, or null when it can. Its
// parts are separated by / and, where `backslash` is set, by \ as in DOS; a
// name that is to be taken as it is (a file a person chose) may not hold a
// \ at all, since DOS would read it as a folder.
export function nameProblem(name, { backslash = true } = {}) {
  if (typeof name !== 'string' || name === '') return 'an empty name';
  if (/^[\\/]/.test(name)) return 'a name from the root: it would not stay in the folder';
  if (!backslash && name.includes('\\')) return 'a \\ in a name: DOS reads it as a folder';
  if ([...name].some((c) => c < ' ' || c === '\x7F')) return 'a control character in the name';
  for (const part of name.split(backslash ? /[\\/]/ : '/')) {
    if (part === '') return 'an empty part between two separators or at the end';
    if (part === '.' || part === '..') return `the part "${part}" names a folder, not a file in it`;
    if (part.includes('..')) return `the part "${part}" holds "..": no DOS name does`;
  }
  return null;
}

// A name in upper case as DOS folds it: ASCII letters only, the same in
// every locale ("ü" stays "ü", "ı" never becomes "I").
export function dosUpper(name) {
  return String(name).replace(/[a-z]+/g, (run) => run.toUpperCase());
}

// The name as the folder holds it: parts separated by /.
export function folderName(name) {
  return name.split(/[\\/]/).join('/');
}

// The problems of a set of names: each name's own, and names that DOS takes
// for one (letter case aside), or a file where another name has a folder.
// Each problem names the name it refuses: [{name, problem}].
export function namesProblems(names, options) {
  const problems = [];
  const seen = new Map(); // upper-case name -> the name taken
  const folders = new Map(); // upper-case folder -> a name in it
  const good = [];
  for (const name of names) {
    const problem = nameProblem(name, options);
    if (problem) {
      problems.push({ name, problem });
      continue;
    }
    const key = dosUpper(folderName(name));
    if (seen.has(key)) {
      problems.push({ name, problem: `DOS takes it for "${seen.get(key)}" (letter case aside)` });
      continue;
    }
    seen.set(key, name);
    good.push([name, key]);
  }
  for (const [name, key] of good) {
    const parts = key.split('/');
    for (let i = 1; i < parts.length; ++i) folders.set(parts.slice(0, i).join('/'), name);
  }
  for (const [name, key] of good)
    if (folders.has(key)) problems.push({ name, problem: `"${folders.get(key)}" has a folder of that name` });
  return problems;
}
