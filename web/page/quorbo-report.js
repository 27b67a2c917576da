// The run's report on the page: the lines as they come, and SPKPLAY's
// lines as rows of a table.

const $ = (id) => document.getElementById(id);

const REPORT = /^(\S+): play (.+) on (\S+): word (\d+), (?:delay count (\d+), pass (\d+) units: at the speed|out of the delay loop's reach \(delay count 255: (\d+) units\): fast, ([\d.]+) times|below the shortest pass \(delay count 1: (\d+) units\): slow, ([\d.]+) times)/;

export function addReport(line) {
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

export const MEANING = {
  spkplay: { 0: 'played' },
  pixshau: { 0: 'shown', 1: 'the file cannot be opened or is no PCX file' },
  velorin: { 0: 'done', 130: 'ended as by Ctrl-C', 76: 'runtime error 76: the command interpreter cannot be run' },
};
