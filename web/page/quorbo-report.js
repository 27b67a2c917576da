// The run's report on the page: the lines as they come, and SPKPLAY's
// plays, as the module gives their facts, as rows of a table.

const $ = (id) => document.getElementById(id);

export function addReport(line) {
  const pre = $('report');
  pre.textContent += line + '\n';
  pre.scrollTop = pre.scrollHeight;
}

export function addPlay(play) {
  const table = $('play-report');
  table.hidden = false;
  const common = [play.file, play.machine, String(play.word)];
  const pass = String(play.passUnits);
  const cells = play.speed === 'fast' ? [...common, '255 (256 rounds)', pass, `fast: ${play.times.toFixed(2)} times`] :
    play.speed === 'slow' ? [...common, String(play.delay), pass, `slow: ${play.times.toFixed(2)} times`] :
      [...common, String(play.delay), pass, 'as the word asks'];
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
