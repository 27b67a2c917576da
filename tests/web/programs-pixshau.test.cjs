// PIXSHAU through Quorbo.run against the Linux program: every kind of picture, hostile and
// missing files.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.cjs');
const c = require('./compare.cjs');
const { pcx, patched } = require('./pcx.cjs');
const site = c.openBrowser();
const { compare, demo } = c;

const { pictures } = c;

test('PIXSHAU shows each kind of picture as the Linux PNG holds it', async (t) => {
  for (const name of Object.keys(pictures)) {
    await t.test(name, async () => {
      const { web, linux } = await compare(name, { program: 'pixshau', args: [name], files: pictures },
        { sound: false });
      assert.ok(linux.frame, `${name}: Linux drew a picture`);
      assert.notEqual(web.frame.width, 720, `${name}: a graphics mode`);
    });
  }
});

test('PIXSHAU on hostile and missing files', async (t) => {
  const good = pictures['M13SMALL.PCX'];
  const planar = pictures['M0D.PCX'];
  const files = {
    'NOTPCX.PCX': Buffer.from('not a picture'),
    'EMPTY.PCX': Buffer.alloc(0),
    'SHORT.PCX': good.subarray(0, 10),
    'HEADER.PCX': good.subarray(0, 128),
    'TRUNC.PCX': good.subarray(0, 600),
    'NOMARK.PCX': pcx({ width: 100, height: 60, palette256: false }),
    'HUGEW.PCX': patched(good, 8, [0xFF, 0x7F]),
    'NEGH.PCX': patched(good, 10, [0x00, 0x80]),
    'NEGPLANE.PCX': patched(planar, 65, [0xFC]),
    'MANYPL.PCX': patched(planar, 65, [0x0C]),
    'HUGEBPL.PCX': patched(planar, 66, [0xFF, 0x7F]),
    'ZEROBPL.PCX': patched(planar, 66, [0x00, 0x00]),
    'BITS24.PCX': patched(good, 3, [24]),
    'RUNS.PCX': Buffer.concat([good.subarray(0, 128), Buffer.alloc(4000, 0xFF)]),
  };
  const names = ['NOTPCX', 'empty.pcx', 'missing', 'nothing.here', ...Object.keys(files).slice(2)];
  for (const name of names)
    await t.test(name, () => compare(name, { program: 'pixshau', args: [name], files }, { sound: false }));
});

test('PIXSHAU finds its picture by the DOS name rules, within drive C:', async (t) => {
  const files = { 'Bilder/Titel.Pcx': pictures['M13SMALL.PCX'] };
  // The same on both: each part as given, in upper or lower case, or in any case.
  for (const name of ['Bilder\\Titel.Pcx', 'bilder\\TITEL.PCX', 'BILDER\\tItEl.pCx',
    'BILDER\\..\\bilder\\titel.pcx', 'bilder\\nosuch.pcx', 'nosuch\\titel.pcx'])
    await t.test(name, () => compare(name, { program: 'pixshau', args: [name], files }, { sound: false }));
  // In the browser the run folder is the whole drive: `..` at its root is
  // the root, as in DOS, and never a folder of the page's outside it.
  for (const name of ['..\\Bilder\\Titel.Pcx', '\\..\\..\\bilder\\titel.pcx', 'C:\\..\\BILDER\\TITEL.PCX']) {
    await t.test(name, async () => {
      const web = await h.runInBrowser(site.tab, { program: 'pixshau', args: [name], files, sound: 'none' });
      assert.equal(web.status, 0, `${name}: shown`);
      assert.ok(web.frame && web.frame.width !== 720, `${name}: in a graphics mode`);
    });
  }
});
