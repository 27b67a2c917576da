// The PC's screen on the page's canvas.

const screen = document.getElementById('screen');
const context = screen.getContext('2d');

export function draw(frame) {
  if (!frame) return;
  if (screen.width !== frame.width || screen.height !== frame.height) {
    screen.width = frame.width;
    screen.height = frame.height;
    // The text mode's 9-dot cells are 720 dots a row: a narrow screen
    // scrolls them sideways, where it scales a picture to its width.
    screen.classList.toggle('text', frame.width === 720);
  }
  context.putImageData(new ImageData(frame.rgba, frame.width, frame.height), 0, 0);
}

// The first screen: what to do, in the colours of the text mode.
export function welcome() {
  screen.width = 720;
  screen.height = 400;
  screen.classList.add('text');
  context.fillStyle = '#000';
  context.fillRect(0, 0, 720, 400);
  context.font = '16px monospace';
  context.fillStyle = '#aaaaaa';
  const lines = ['C:\\QUORBO>', '', 'Choose the game\'s folder or the demo set,',
    'pick a program and press Run.'];
  lines.forEach((line, i) => context.fillText(line, 9, 18 + i * 16));
}
