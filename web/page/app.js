// The kit's page: a folder of the game's files (chosen, dropped, or the demo
// set), a program run on it with the PC's screen on the canvas, its sound
// live, its keys from the keyboard, its report, and the changed files to
// take away. Everything runs through window.Quorbo (quorbo.js and its parts).
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const screen = $('screen');
  const context = screen.getContext('2d');

  // The folder: name -> bytes, as the program's current folder gets it; and
  // the bytes each file had when it was chosen, to tell what a run changed.
  let folder = new Map();
  let original = new Map();
  let folderHandle = null; // a folder opened to save into
  let folderChosen = false; // a folder was chosen, so an empty one is empty
  let running = false;
  let stopping = false; // Stop was pressed for the run in progress
  let waitingForKey = false;
  let exporting = false; // the export's runs, which take no keys

  // ---- the screen

  function draw(frame) {
    if (!frame) return;
    if (screen.width !== frame.width || screen.height !== frame.height) {
      screen.width = frame.width;
      screen.height = frame.height;
    }
    context.putImageData(new ImageData(frame.rgba, frame.width, frame.height), 0, 0);
  }

  // The first screen: what to do, in the colours of the text mode.
  function welcome() {
    screen.width = 720;
    screen.height = 400;
    context.fillStyle = '#000';
    context.fillRect(0, 0, 720, 400);
    context.font = '16px monospace';
    context.fillStyle = '#aaaaaa';
    const lines = ['C:\\QUORBO>', '', 'Choose the game\'s folder or the demo set,',
      'pick a program and press Run.'];
    lines.forEach((line, i) => context.fillText(line, 9, 18 + i * 16));
  }

  // ---- the folder

  const SAMPLE = /\.\$(DT|MS)$/i;
  const PICTURE = /\.PCX$/i;

  function timingWord(bytes) {
    return bytes.length >= 2 ? bytes[0] | bytes[1] << 8 : null;
  }

  // The pictures of the folder each seen small in its row, as PIXSHAU shows
  // it, made one after another when nothing runs.
  let previews = [];
  let previewing = false;
  async function showPreviews() {
    if (previewing) return;
    previewing = true;
    try {
      while (previews.length && !running) {
        const [name, bytes, img] = previews.shift();
        const png = await picturePng(name, bytes).catch(() => null);
        if (png && img.isConnected) {
          img.src = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
          img.hidden = false;
        }
      }
    } finally {
      previewing = false;
    }
  }

  // ---- the folder as files people use

  const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  // fflate (zip and deflate) is needed only for files the page makes, so it
  // is loaded off the way to the first screen: when first asked for, or when
  // the page is idle after it is ready.
  let fflateLoading = null;
  function needFflate() {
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

  // A frame as an 8-bit RGB PNG, its pixels as the screen shows them
  // (fflate loaded).
  function pngFile(frame) {
    const { width, height } = frame;
    const raw = new Uint8Array(height * (width * 3 + 1));
    for (let y = 0, o = 0; y < height; ++y) {
      raw[o++] = 0;
      for (let x = 0; x < width; ++x) {
        const i = (y * width + x) * 4;
        raw[o++] = frame.rgba[i];
        raw[o++] = frame.rgba[i + 1];
        raw[o++] = frame.rgba[i + 2];
      }
    }
    const chunk = (type, data) => {
      const out = new Uint8Array(12 + data.length);
      const view = new DataView(out.buffer);
      view.setUint32(0, data.length);
      for (let i = 0; i < 4; ++i) out[4 + i] = type.charCodeAt(i);
      out.set(data, 8);
      view.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
      return out;
    };
    const header = new Uint8Array(13);
    new DataView(header.buffer).setUint32(0, width);
    new DataView(header.buffer).setUint32(4, height);
    header[8] = 8;
    header[9] = 2;
    const parts = [new Uint8Array([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]), chunk('IHDR', header),
      chunk('IDAT', window.fflate.zlibSync(raw, { level: 6 })), chunk('IEND', new Uint8Array(0))];
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of parts) { out.set(p, at); at += p.length; }
    return out;
  }

  async function picturePng(name, bytes) {
    const r = await Quorbo.run({ program: 'pixshau', args: [name], files: { [name]: bytes }, keys: '',
      sound: 'none', machine: $('machine').value });
    if (r.status !== 0 || !r.frame) return null;
    await needFflate();
    return pngFile(r.frame);
  }

  // Every sample as a WAV file of its sound at its speed on the chosen PC,
  // every picture as a PNG file of what PIXSHAU shows; what plays or shows
  // nothing is left out and named.
  async function exportFolder(onStep = () => {}) {
    const machine = $('machine').value;
    const names = [...folder.keys()].sort().filter((n) => SAMPLE.test(n) || PICTURE.test(n));
    const out = {};
    const skipped = [];
    for (const [i, name] of names.entries()) {
      onStep(i, names.length, name);
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (SAMPLE.test(name)) {
        const r = await Quorbo.run({ program: 'spkplay', args: [name], files: { [name]: folder.get(name) }, keys: '',
          sound: 'capture', machine });
        if (r.status === 0 && r.sound) out[name + '.wav'] = Quorbo.wavFile(r.sound);
        else skipped.push(name);
      } else {
        const png = await picturePng(name, folder.get(name));
        if (png) out[name + '.png'] = png;
        else skipped.push(name);
      }
    }
    onStep(names.length, names.length, '');
    return { files: out, skipped };
  }

  async function exportZip() {
    if (running) return;
    exporting = true;
    setRunning(true);
    $('stop').disabled = true;
    const box = $('export-box');
    box.hidden = false;
    try {
      const { files, skipped } = await exportFolder((done, all, name) => {
        $('export-progress').max = Math.max(1, all);
        $('export-progress').value = done;
        $('export-note').textContent = name ? `${done + 1} of ${all}: ${name}` : `${all} of ${all}`;
      });
      const fflate = await needFflate();
      saveBlob(new Blob([fflate.zipSync(files, { level: 0 })], { type: 'application/zip' }), 'quorbo-folder.zip');
      setStatus(`Exported ${Object.keys(files).length} files` +
        (skipped.length ? `; left out, as they play or show nothing: ${skipped.join(', ')}.` : '.'));
    } catch (e) {
      setStatus('The export failed: ' + (e && e.message ? e.message : e), true);
    } finally {
      box.hidden = true;
      exporting = false;
      setRunning(false);
    }
  }

  function showFolder(changed = new Set()) {
    previews = [];
    const body = $('file-table').querySelector('tbody');
    body.textContent = '';
    const names = [...folder.keys()].sort();
    for (const name of names) {
      const bytes = folder.get(name);
      const row = document.createElement('tr');
      const word = SAMPLE.test(name) ? timingWord(bytes) : null;
      // The name is a button: it picks the program that takes the file.
      const first = document.createElement('td');
      const pick = document.createElement('button');
      pick.type = 'button';
      pick.className = 'file';
      pick.textContent = name;
      pick.title = `Run ${programFor(name).toUpperCase()} on ${name}`;
      pick.disabled = running;
      pick.addEventListener('click', () => choose(name));
      first.appendChild(pick);
      row.appendChild(first);
      for (const text of [String(bytes.length), word === null ? '' : String(word),
        changed.has(name) ? 'changed' : '']) {
        const cell = document.createElement('td');
        cell.textContent = text;
        if (text === 'changed') cell.className = 'changed';
        row.appendChild(cell);
      }
      // A sample has a play button, a picture a small preview.
      const extra = document.createElement('td');
      if (SAMPLE.test(name)) {
        const play = document.createElement('button');
        play.type = 'button';
        play.className = 'play';
        play.textContent = '▶';
        play.setAttribute('aria-label', `Play ${name}`);
        play.disabled = running;
        play.addEventListener('click', () => {
          choose(name);
          runProgram();
        });
        extra.appendChild(play);
      } else if (PICTURE.test(name)) {
        const preview = document.createElement('img');
        preview.className = 'preview';
        preview.alt = `${name}, as PIXSHAU shows it`;
        preview.hidden = true;
        extra.appendChild(preview);
        previews.push([name, bytes, preview]);
      }
      row.appendChild(extra);
      body.appendChild(row);
    }
    $('export').disabled = running || !names.length;
    showPreviews();
    $('files-note').textContent = names.length ?
      `${names.length} files${changed.size ? `, ${changed.size} changed by the last run` : ''}.` :
      folderChosen ? 'The folder is empty: it holds no files.' : 'No files yet.';
    fillArguments();
  }

  // A new folder, its names checked first: the files whose names cannot be
  // DOS files are left out, and said so.
  function setFolder(files, handle = null, { chosen = true } = {}) {
    if (running) {
      refuseFiles('The folder cannot change while a program runs on it: Stop it first.');
      return false;
    }
    const entries = [...files];
    const problems = Quorbo.namesProblems(entries.map(([name]) => name), { backslash: false });
    const refused = new Set(problems.map((p) => p.name));
    folder = new Map(entries.filter(([name]) => !refused.has(name)));
    original = new Map(folder);
    folderHandle = handle;
    folderChosen = chosen;
    $('save').hidden = !handle;
    $('download-row').hidden = true;
    clearOutput();
    showFolder();
    showRefused(problems);
    return true;
  }

  // Names refused where they entered, each with its reason.
  function showRefused(problems) {
    const note = $('names-note');
    note.textContent = problems.length ?
      `Left out ${problems.length === 1 ? 'one file' : problems.length + ' files'}: ` +
      problems.map((p) => `"${p.name}" (${p.problem})`).join('; ') + '.' : '';
    note.hidden = !problems.length;
  }

  function refuseFiles(text) {
    $('names-note').textContent = text;
    $('names-note').hidden = false;
  }

  function programFor(name) {
    return PICTURE.test(name) ? 'pixshau' : SAMPLE.test(name) ? 'spkplay' : $('program').value;
  }

  // A file picked in the list: the program that takes it, with it.
  function choose(name) {
    $('program').value = programFor(name);
    fillArguments();
    $('argument').value = name;
  }

  function fillArguments() {
    const program = $('program').value;
    const select = $('argument');
    const previous = select.value;
    select.textContent = '';
    $('arg-label').hidden = program === 'velorin';
    const names = program === 'velorin' ? [] : [...folder.keys()].sort().filter((n) =>
      program === 'pixshau' ? PICTURE.test(n) || !SAMPLE.test(n) : !PICTURE.test(n));
    const preferred = program === 'spkplay' ? names.find((n) => /^TT#1\.\$DT$/i.test(n)) : null;
    for (const name of names) {
      const option = document.createElement('option');
      option.value = option.textContent = name;
      select.appendChild(option);
    }
    if (names.includes(previous)) select.value = previous;
    else if (preferred) select.value = preferred;
    $('hint').hidden = program !== 'velorin';
  }

  async function readFileList(list) {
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
  async function readDrop(items) {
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

  async function readHandle(handle, prefix = '', files = new Map()) {
    for await (const [name, entry] of handle.entries()) {
      if (entry.kind === 'file') files.set(prefix + name, new Uint8Array(await (await entry.getFile()).arrayBuffer()));
      else await readHandle(entry, prefix + name + '/', files);
    }
    return files;
  }

  async function demoSet() {
    const index = await (await fetch('demo/index.json')).json();
    const files = new Map();
    await Promise.all(['samples', 'pictures'].flatMap((kind) => index[kind].map(async (name) => {
      const response = await fetch(`demo/${kind}/${encodeURIComponent(name)}`);
      files.set(name, new Uint8Array(await response.arrayBuffer()));
    })));
    return files;
  }

  // ---- a run

  function setStatus(text, bad = false) {
    $('status').textContent = text;
    $('status').classList.toggle('bad', bad);
  }

  const REPORT = /^(\S+): play (.+) on (\S+): word (\d+), (?:delay count (\d+), pass (\d+) units: at the speed|out of the delay loop's reach \(delay count 255: (\d+) units\): fast, ([\d.]+) times|below the shortest pass \(delay count 1: (\d+) units\): slow, ([\d.]+) times)/;

  function addReport(line) {
    const pre = $('report');
    pre.textContent += line + '\n';
    pre.scrollTop = pre.scrollHeight;
    const m = REPORT.exec(line);
    if (!m) return;
    const table = $('play-report');
    table.hidden = false;
    const cells = m[5] ? [m[2], m[3], m[4], m[5], m[6], 'as the word asks'] :
      m[7] ? [m[2], m[3], m[4], '255 (256 rounds)', m[7], `fast: ${m[8]} times`] :
        [m[2], m[3], m[4], '1', m[9], `slow: ${m[10]} times`];
    const row = document.createElement('tr');
    for (const text of cells) {
      const cell = document.createElement('td');
      cell.textContent = text;
      row.appendChild(cell);
    }
    table.querySelector('tbody').appendChild(row);
  }

  const MEANING = {
    spkplay: { 0: 'played' },
    pixshau: { 0: 'shown', 1: 'the file cannot be opened or is no PCX file' },
    velorin: { 0: 'done', 130: 'ended as by Ctrl-C', 76: 'runtime error 76: the command interpreter cannot be run' },
  };

  // What the last run left on the page goes once another run starts or is
  // refused.
  function clearOutput() {
    $('report').textContent = '';
    $('stdout').textContent = '';
    $('play-report').hidden = true;
    $('play-report').querySelector('tbody').textContent = '';
    $('screen-text').textContent = '';
  }

  // Why the program cannot run on this folder, or null.
  function refusal(program, args) {
    if (program === 'velorin' || args.length) return null;
    const name = program.toUpperCase();
    if (!folder.size) {
      return folderChosen ? `${name} needs a file, and the folder is empty.` :
        `${name} needs a file: choose a folder or the demo set first.`;
    }
    return program === 'pixshau' ? `PIXSHAU needs a picture, and there is none in this folder.` :
      `SPKPLAY needs a sample, and there is none in this folder.`;
  }

  // The controls that change the folder or the run wait while one runs.
  function setRunning(on) {
    running = on;
    for (const id of ['run', 'program', 'argument', 'machine', 'choose-files', 'choose-folder', 'open-folder',
      'demo-set', 'mk-make', 'download', 'save'])
      $(id).disabled = on;
    $('stop').disabled = !on;
    for (const button of document.querySelectorAll('#file-table button')) button.disabled = on;
    $('export').disabled = on || !folder.size;
    if (!on) showPreviews();
    $('drop').classList.toggle('busy', on);
    if (!on) waitingForKey = false;
    showKeys();
  }

  // Whether the keys go to the PC, said beside the screen.
  function showKeys() {
    const state = $('keys-state');
    const focused = document.activeElement === screen;
    let text = 'The screen takes the keys while a program runs.';
    let kind = 'off';
    if (exporting) {
      text = 'The folder is being exported.';
    } else if (running && focused) {
      text = 'Keys go to the PC. Tab moves on to the page, Shift+Tab back to Stop.';
      kind = 'on';
    } else if (running && waitingForKey) {
      text = 'The PC waits for a key: click the screen or Tab to it to give it the keys.';
      kind = 'wait';
    } else if (running) {
      text = 'Keys stay with the page: click the screen or Tab to it to give them to the PC.';
    }
    state.textContent = text;
    state.dataset.state = kind;
  }

  // The text screen as text, for screen readers and narrow screens.
  function showScreenText(text) {
    $('screen-text').textContent = text;
  }

  function onKeyWait(wait) {
    waitingForKey = wait.waiting;
    if (wait.waiting) {
      showScreenText(wait.text);
      setStatus(`${runningName} is running and waits for a key.`);
    } else {
      setStatus(`${runningName} is running…`);
    }
    showKeys();
  }

  let runningName = '';

  async function runProgram() {
    if (running) return;
    const program = $('program').value;
    const args = program === 'velorin' ? [] : [$('argument').value].filter(Boolean);
    const refused = refusal(program, args);
    if (refused) {
      clearOutput();
      setStatus(refused, true);
      return;
    }
    runningName = program.toUpperCase();
    stopping = false;
    setRunning(true);
    clearOutput();
    setStatus(`${runningName} ${args.join(' ')} is running on the ${$('machine').value}…`);
    // The click is the gesture that lets sound start.
    Quorbo.startAudio().then(showAudio);
    screen.focus();
    inView();
    // Where the screen scrolls sideways in its frame (a narrow screen), its
    // middle is shown.
    const monitor = $('monitor');
    monitor.scrollLeft = (monitor.scrollWidth - monitor.clientWidth) / 2;
    try {
      const result = await Quorbo.run({
        program, args, machine: $('machine').value,
        files: Object.fromEntries(folder),
        sound: 'live',
        onFrame: draw,
        onReport: addReport,
        onKeyWait,
      });
      draw(result.frame);
      showScreenText(result.screenText);
      $('stdout').textContent = Quorbo.text(result.stdout) + Quorbo.text(result.stderr);
      for (const line of result.messages) addReport(line);
      // A program that ends on its own message (VELORIN's missing file) has
      // its English line from the kit.
      const hint = result.hints[result.hints.length - 1];
      const meaning = hint || (MEANING[program] || {})[result.status];
      if (stopping) {
        setStatus(`${runningName} stopped: it ended with status ${result.status}` +
          `${result.status === 130 ? ', as by Ctrl-C' : ''}.`);
      } else {
        setStatus(`${runningName} ended with status ${result.status}${meaning ? ': ' + meaning : ''}.`,
          result.status !== 0 || !!hint);
      }
      folder = new Map(Object.entries(result.files));
      const changed = new Set([...folder.keys()].filter((name) => {
        const before = original.get(name);
        const after = folder.get(name);
        return !before || before.length !== after.length || before.some((b, i) => b !== after[i]);
      }));
      showFolder(changed);
      $('download-row').hidden = changed.size === 0;
      $('changed').textContent = [...changed].sort().join(', ');
    } catch (e) {
      setStatus('The run failed: ' + (e && e.message ? e.message : e), true);
    } finally {
      setRunning(false);
      inView();
    }
  }

  // The screen, the status and the report in view.
  function inView() {
    const panel = $('screen-panel').getBoundingClientRect();
    if (panel.top < 0 || panel.bottom > window.innerHeight) $('screen-panel').scrollIntoView({ block: 'start' });
  }

  function stop() {
    if (!running) return;
    stopping = true;
    setStatus(`${runningName} is being stopped…`);
    Quorbo.stop();
  }

  function changedFiles() {
    const out = {};
    for (const [name, bytes] of folder) {
      const before = original.get(name);
      if (!before || before.length !== bytes.length || before.some((b, i) => b !== bytes[i])) out[name] = bytes;
    }
    return out;
  }

  async function download() {
    const files = changedFiles();
    const fflate = await needFflate().catch(() => null);
    if (fflate) {
      const zip = fflate.zipSync(files, { level: 6 });
      saveBlob(new Blob([zip], { type: 'application/zip' }), 'quorbo-changed-files.zip');
    } else {
      for (const [name, bytes] of Object.entries(files)) saveBlob(new Blob([bytes]), name.split('/').pop());
    }
  }

  function saveBlob(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }

  async function saveIntoFolder() {
    const files = changedFiles();
    for (const [name, bytes] of Object.entries(files)) {
      let dir = folderHandle;
      const parts = name.split('/');
      for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
      const file = await dir.getFileHandle(parts[parts.length - 1], { create: true });
      const writable = await file.createWritable();
      await writable.write(bytes);
      await writable.close();
    }
    original = new Map(folder);
    showFolder();
    $('download-row').hidden = true;
    setStatus(`Saved ${Object.keys(files).length} files into the folder.`);
  }

  async function makeSample() {
    const input = $('mk-input').files[0];
    let rate;
    try {
      rate = await Quorbo.checkRate($('mk-rate').value);
    } catch (e) {
      $('mk-result').textContent = 'mksample: ' + e.message;
      return;
    }
    const typed = $('mk-name').value.trim();
    if (!input) {
      $('mk-result').textContent = 'Choose a sound file first.';
      return;
    }
    const problem = Quorbo.nameProblem(typed);
    if (problem) {
      $('mk-result').textContent = `mksample: "${typed}" cannot be the sample's name: ${problem}.`;
      return;
    }
    const name = Quorbo.folderName(typed);
    // DOS takes names in any letter case: the same file is made anew, a name
    // that differs only in case is refused.
    const same = [...folder.keys()].find((n) => n.toUpperCase() === name.toUpperCase());
    if (same && same !== name) {
      $('mk-result').textContent = `mksample: "${typed}" is "${same}" to DOS, which is in the folder already: ` +
        `name it "${same}" to make it anew, or choose another name.`;
      return;
    }
    // The folder's names agree among themselves: a problem now is the new
    // name's, against a file or folder of the same name.
    const clash = Quorbo.namesProblems([...folder.keys()].filter((n) => n !== name).concat([name]))[0];
    if (clash) {
      $('mk-result').textContent = `mksample: "${typed}" cannot be the sample's name: ` +
        (clash.name === name ? clash.problem : `the folder's "${clash.name}" is a file where it needs a folder`) + '.';
      return;
    }
    try {
      $('mk-result').textContent = 'Decoding…';
      const samples = await Quorbo.decodeSound(new Uint8Array(await input.arrayBuffer()), rate);
      const made = await Quorbo.makeSample(samples, rate);
      // A run that began while the sample was made owns the folder until it
      // ends (its files replace the folder then): the sample is not slipped
      // in, where the run's end would drop it unsaid.
      if (running) {
        $('mk-result').textContent = `mksample: ${name} was not put into the folder, since a program began to run ` +
          'on it: press Make again once the run has ended.';
        return;
      }
      folder.set(name, made.file);
      showFolder(new Set([name]));
      choose(name);
      $('mk-result').textContent = `${name}: ${made.file.length} bytes. ${made.line}`;
    } catch (e) {
      $('mk-result').textContent = 'mksample: ' + (e && e.message ? e.message : e);
    }
  }

  function showAudio(state) {
    $('start-state').textContent = state === 'running' ? 'Sound is on.' :
      state === 'suspended' ? 'Sound waits for a click.' : `No sound: ${state}.`;
  }

  // ---- wiring

  function wire() {
    $('start').addEventListener('click', () => Quorbo.startAudio().then(showAudio));
    // The pickers are real buttons; the file inputs behind them stay hidden.
    // The chooser opens once the key or click that pressed the button is
    // over (opened from within Enter's key event, it may not open at all).
    $('choose-files').addEventListener('click', () => setTimeout(() => $('pick-files').click()));
    $('choose-folder').addEventListener('click', () => setTimeout(() => $('pick-folder').click()));
    for (const id of ['pick-files', 'pick-folder']) {
      $(id).addEventListener('change', async (e) => {
        const files = await readFileList(e.target.files);
        e.target.value = '';
        setFolder(files);
      });
    }
    if (window.showDirectoryPicker) {
      $('open-folder').hidden = false;
      $('open-folder').addEventListener('click', async () => {
        const handle = await window.showDirectoryPicker({ mode: 'readwrite' });
        setFolder(await readHandle(handle), handle);
      });
    }
    $('demo-set').addEventListener('click', async () => setFolder(await demoSet()));
    const drop = $('drop');
    drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
    drop.addEventListener('dragleave', () => drop.classList.remove('over'));
    drop.addEventListener('drop', async (e) => {
      e.preventDefault();
      drop.classList.remove('over');
      if (running) {
        refuseFiles('The folder cannot change while a program runs on it: Stop it first.');
        return;
      }
      setFolder(await readDrop(e.dataTransfer.items));
    });
    $('program').addEventListener('change', fillArguments);
    $('run').addEventListener('click', runProgram);
    $('stop').addEventListener('click', stop);
    $('download').addEventListener('click', download);
    $('export').addEventListener('click', exportZip);
    $('save').addEventListener('click', saveIntoFolder);
    $('mk-make').addEventListener('click', makeSample);
    // Keys reach the PC only while its screen has the focus; Tab and
    // Shift+Tab always move the focus on.
    screen.addEventListener('keydown', (e) => {
      if (!running || e.key === 'Tab') return;
      if (Quorbo.sendKeyEvent(e)) e.preventDefault();
    });
    screen.addEventListener('focus', showKeys);
    screen.addEventListener('blur', showKeys);
    // A key typed elsewhere while the PC waits for one is not lost without a
    // word: the page says where the keys go.
    document.addEventListener('keydown', (e) => {
      if (!running || !waitingForKey || e.target === screen || e.key === 'Tab' || e.key.length !== 1 ||
        e.target.closest('input, select, textarea')) return;
      $('keys-state').dataset.state = 'nudge';
      $('keys-state').textContent = `"${e.key}" went to the page, not to the PC: click the screen or Tab to it, ` +
        'then type.';
    });
    fillArguments();
    showKeys();
  }

  // Once the page is ready and idle, the site is kept for use without the
  // network. A service worker needs a secure context: https, or plain http
  // on localhost or 127.0.0.1.
  function keepOffline() {
    if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
    navigator.serviceWorker.register('service-worker.js').catch((e) => {
      console.warn('quorbo: the site is not kept for offline use: ' + (e && e.message ? e.message : e));
    });
  }

  welcome();
  wire();
  Quorbo.ready.then(() => (window.requestIdleCallback || setTimeout)(keepOffline));
  Quorbo.ready.then(() => (window.requestIdleCallback || setTimeout)(() => needFflate().catch(() => {})));
  window.QuorboPage = { setFolder, folder: () => folder, runProgram, exportFolder };
})();
