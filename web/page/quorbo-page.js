// The kit's page: a folder of the game's files (chosen, dropped, or the demo
// set), a program run on it with the PC's screen on the canvas, its sound
// live, its keys from the keyboard, its report, and the changed files to
// take away. Everything runs through window.Quorbo (quorbo.js and its parts).
import { MEANING, addPlay, addReport } from './quorbo-report.js';
import { PICTURE, SAMPLE, demoSet, readDrop, readFileList, readHandle, timingWord } from './quorbo-folder.js';
import { exportFolder, needFflate, picturePng, saveBlob } from './quorbo-export.js';
import { draw, welcome } from './quorbo-screen.js';

const $ = (id) => document.getElementById(id);
const screen = $('screen');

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
      const png = await picturePng(name, bytes, $('machine').value).catch(() => null);
      if (!img.isConnected) continue;
      if (!png) {
        // In the image's place, a word: PIXSHAU shows nothing of it.
        const word = document.createElement('span');
        word.className = 'note';
        word.textContent = 'shows nothing';
        img.replaceWith(word);
        continue;
      }
      const url = URL.createObjectURL(new Blob([png], { type: 'image/png' }));
      // Shown once loaded, when the image holds its pixels and the URL is
      // not needed any more.
      img.addEventListener('load', () => {
        URL.revokeObjectURL(url);
        img.hidden = false;
      }, { once: true });
      img.addEventListener('error', () => URL.revokeObjectURL(url), { once: true });
      img.src = url;
    }
  } finally {
    previewing = false;
  }
}

async function exportZip() {
  if (running) return;
  if (![...folder.keys()].some((n) => SAMPLE.test(n) || PICTURE.test(n))) {
    setStatus('There is nothing to export: the folder holds no sample and no picture.', true);
    return;
  }
  exporting = true;
  setRunning(true);
  $('stop').disabled = true;
  const box = $('export-box');
  box.hidden = false;
  try {
    const { files, skipped } = await exportFolder(folder, $('machine').value, (done, all, name) => {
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
    refuseFiles(HELD);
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
// ---- a run

function setStatus(text, bad = false) {
  $('status').textContent = text;
  $('status').classList.toggle('bad', bad);
}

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
  if (!on) {
    waitingForKey = false;
    // The focus left on a control that is disabled now (Stop, the export)
    // goes to Run.
    const at = document.activeElement;
    if (!at || at === document.body || at.disabled) $('run').focus();
  }
  clearRefusal();
  showKeys();
}

// A refusal of a new folder holds only while the run it waited for runs.
const HELD = 'The folder cannot change while a program runs on it: Stop it first.';
function clearRefusal() {
  if ($('names-note').textContent === HELD) {
    $('names-note').textContent = '';
    $('names-note').hidden = true;
  }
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
  // Rewritten only when it changes: a screen reader reads each change.
  if (state.textContent !== text) state.textContent = text;
  if (state.dataset.state !== kind) state.dataset.state = kind;
}

// The text screen as text, for screen readers and narrow screens: a polite
// live region, so a changed screen is read once and an unchanged one not.
function showScreenText(text) {
  if ($('screen-text').textContent !== text) $('screen-text').textContent = text;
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
  startSound();
  screen.focus();
  inView();
  // Where the screen scrolls sideways in its frame (a narrow screen), its
  // middle is shown.
  const monitor = $('monitor');
  monitor.scrollLeft = (monitor.scrollWidth - monitor.clientWidth) / 2;
  try {
    const given = new Map(folder);
    const result = await Quorbo.run({
      program, args, machine: $('machine').value,
      files: Object.fromEntries(folder),
      sound: 'live',
      onFrame: draw,
      onReport: addReport,
      onMessage: addReport,
      onPlay: addPlay,
      onKeyWait,
    });
    draw(result.frame);
    showScreenText(result.screenText);
    $('stdout').textContent = Quorbo.text(result.stdout) + Quorbo.text(result.stderr);
    // A program that ends on its own message (VELORIN's missing file) has
    // its English line from the kit.
    const hint = result.hints[result.hints.length - 1];
    const meaning = hint || (program === 'velorin' && result.status === 0 ? velorinOutcome(given, result) :
      (MEANING[program] || {})[result.status]);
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

// What VELORIN did, as its Linux hint and the demo say it: abandoned with
// Escape, or how many of the game's sample files it patched (the test
// sample is not one of them).
function velorinOutcome(given, result) {
  const patched = Object.entries(result.files).filter(([name, after]) => {
    const before = given.get(name);
    return SAMPLE.test(name) && !/^TT#1\.\$DT$/i.test(name) && before &&
      (before.length !== after.length || before.some((b, i) => b !== after[i]));
  }).length;
  const files = patched === 0 ? 'no sample file was patched' :
    `${patched} sample file${patched === 1 ? ' was' : 's were'} patched`;
  return result.screenText.includes('...abgebrochen!') ? `abandoned with Escape: ${files}` : `done: ${files}`;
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
  const same = [...folder.keys()].find((n) => Quorbo.dosUpper(n) === Quorbo.dosUpper(name));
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
    // mksample's own run, as Quorbo.run gives it: its file, its line, and
    // its messages for a file it cannot read or that holds no sound.
    // The sample is made beside the sound and then put where it was named.
    const madeAs = name.split('/').pop();
    let source = Quorbo.nameProblem(input.name, { backslash: false }) || input.name.includes('/') ?
      'input' : input.name;
    if (Quorbo.dosUpper(source) === Quorbo.dosUpper(madeAs)) source = madeAs === 'input' ? 'sound' : 'input';
    const r = await Quorbo.run({ program: 'mksample', args: ['--rate', String(rate), source, madeAs],
      files: { [source]: new Uint8Array(await input.arrayBuffer()) } });
    const said = Quorbo.text(r.stderr).trim();
    if (r.status !== 0) {
      $('mk-result').textContent = said;
      return;
    }
    const made = { file: r.files[madeAs], line: said };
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

// Files that could not be read are said where files are refused.
function cannotRead(what, error) {
  refuseFiles(`Cannot read ${what}: ${error && error.message ? error.message : error}.`);
}

function startSound() {
  Quorbo.startAudio().then(showAudio, (e) => showAudio(e && e.message ? e.message : String(e)));
}

function showAudio(state) {
  $('start-state').textContent = state === 'running' ? 'Sound is on.' : `No sound: ${state}.`;
}

// ---- wiring

function wire() {
  $('start').addEventListener('click', startSound);
  // The pickers are real buttons; the file inputs behind them stay hidden.
  // The chooser opens once the key or click that pressed the button is
  // over (opened from within Enter's key event, it may not open at all).
  $('choose-files').addEventListener('click', () => setTimeout(() => $('pick-files').click()));
  $('choose-folder').addEventListener('click', () => setTimeout(() => $('pick-folder').click()));
  for (const id of ['pick-files', 'pick-folder']) {
    $(id).addEventListener('change', async (e) => {
      try {
        const files = await readFileList(e.target.files);
        e.target.value = '';
        setFolder(files);
      } catch (error) {
        cannotRead('the chosen files', error);
      }
    });
  }
  if (window.showDirectoryPicker) {
    $('open-folder').hidden = false;
    $('open-folder').addEventListener('click', async () => {
      try {
        const handle = await window.showDirectoryPicker({ mode: 'readwrite' });
        setFolder(await readHandle(handle), handle);
      } catch (error) {
        // A picker closed without a choice leaves the folder as it was.
        if (error && error.name === 'AbortError') return;
        cannotRead('the folder', error);
      }
    });
  }
  $('demo-set').addEventListener('click', async () => {
    try {
      setFolder(await demoSet());
    } catch (error) {
      cannotRead('the demo set', error);
    }
  });
  const drop = $('drop');
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', async (e) => {
    try {
      e.preventDefault();
      drop.classList.remove('over');
      if (running) {
        refuseFiles(HELD);
        return;
      }
      setFolder(await readDrop(e.dataTransfer.items));
    } catch (error) {
      cannotRead('the dropped files', error);
    }
  });
  // The skip links: to Run (to Stop while a program runs).
  for (const link of document.querySelectorAll('a.skip')) {
    link.addEventListener('click', (e) => {
      e.preventDefault();
      const target = $('run').disabled ? $('stop') : $('run');
      target.focus();
      target.scrollIntoView({ block: 'nearest' });
    });
  }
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
      Quorbo.browserKeeps(e) || e.target.closest('input, select, textarea')) return;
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
  if (!('serviceWorker' in navigator) || !window.isSecureContext || location.protocol === 'file:') return;
  navigator.serviceWorker.register('service-worker.js').catch((e) => {
    console.warn('quorbo: the site is not kept for offline use: ' + (e && e.message ? e.message : e));
  });
}

// A failure that nothing else handles is said on the page, not only in
// the console.
window.addEventListener('unhandledrejection', (event) => {
  const e = event.reason;
  setStatus('Something went wrong: ' + (e && e.message ? e.message : e), true);
});

welcome();
wire();
// Once the kit is ready and the page idle: kept for offline use, and fflate
// at hand. A kit that cannot load says why.
Quorbo.ready.then(() => (window.requestIdleCallback || setTimeout)(() => {
  keepOffline();
  needFflate().catch(() => {});
}), (e) => setStatus('The kit cannot load: ' + (e && e.message ? e.message : e), true));
window.QuorboPage = {
  setFolder,
  folder: () => folder,
  runProgram,
  exportFolder: (onStep) => exportFolder(folder, $('machine').value, onStep),
};
