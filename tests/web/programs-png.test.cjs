// QUORBO_VIDEO=FILE.png through Quorbo.run: the PNG files the browser writes
// into the folder are the Linux programs' files byte for byte, made by the
// same encoder over the same libdeflate.
'use strict';

const test = require('node:test');
const c = require('./compare.cjs');
c.openBrowser();
const { compare, pictures } = c;

test('every kind of picture gives the PNG file Linux writes', async (t) => {
  for (const name of Object.keys(pictures)) {
    await t.test(name, () => compare(name, { program: 'pixshau', args: [name], files: pictures,
      env: { QUORBO_VIDEO: 'screen.png' } }, { sound: false }));
  }
});

test('a text screen, a numbered name, a folder and a screen never touched', async (t) => {
  const files = { ...c.smallSet(), 'SUB/keep.txt': Buffer.from('x'), 'M13.PCX': pictures['M13.PCX'] };
  const cases = [
    ['the installer\'s text screen', { program: 'velorin', keys: '-x', env: { QUORBO_VIDEO: 'text.png' } }],
    ['into a folder', { program: 'pixshau', args: ['M13.PCX'], env: { QUORBO_VIDEO: 'SUB/shot.png' } }],
    ['numbered frames', { program: 'pixshau', args: ['M13.PCX'], keys: 'x',
      env: { QUORBO_VIDEO: 'shot-%02d.png' } }],
    ['a picture name in upper case', { program: 'pixshau', args: ['M13.PCX'], env: { QUORBO_VIDEO: 'SHOT.PNG' } }],
    ['no picture when the screen stays untouched', { program: 'pixshau', args: ['--version'],
      env: { QUORBO_VIDEO: 'none-drawn.png' } }],
  ];
  for (const [what, options] of cases)
    await t.test(what, () => compare(what, { ...options, files }, { sound: false, report: false }));
});
