// Runs that wait (keys from the page, a child waited for, pacing) and the port trace, through
// Quorbo.run against the Linux program.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.cjs');
const c = require('./compare.cjs');

const site = c.openBrowser();
const { compare, demo } = c;

const { smallSet, sameSound, sameFiles, pictures, runTyping } = c;

test('runs that wait (keys from the page, a child waited for) give the same results', async (t) => {
  const cases = [
    ['velorin', [], '-x', demo, 'at'],
    ['velorin', [], '+ +x', () => smallSet(), '386'],
    ['velorin', [], '\x1b', () => smallSet(), 'xt'],
  ];
  for (const [program, args, typed, files, machine] of cases) {
    await t.test(`${program} ${JSON.stringify(typed)} on ${machine}`, async () => {
      const set = files();
      const web = await runTyping({ program, args, files: set, machine, clock: 'fast', sound: 'capture' }, typed);
      const linux = h.runOnLinux({ program, args, files: set, machine, keys: typed });
      assert.equal(web.status, linux.status, 'status');
      assert.equal(web.stdout.toString('latin1'), linux.stdout.toString('latin1'), 'standard output');
      sameFiles(web.files, linux.files, 'files');
      assert.equal(web.children.length, linux.children.length, 'as many plays');
      web.children.forEach((child, i) => sameSound(child.sound, linux.children[i].sound, `play ${i + 1}`));
    });
  }
  await t.test('spkplay paced to the clock', () =>
    compare('spkplay realtime', { program: 'spkplay', args: ['TT#1.$DT'], files: demo(), clock: 'realtime' }));
  await t.test('pixshau with keys from the page', async () => {
    const files = { 'M12.PCX': pictures['M12.PCX'] };
    const web = await h.runInBrowser(site.tab, { program: 'pixshau', args: ['M12.PCX'], files, sound: 'none', clock: 'fast', keys: undefined });
    const linux = h.runOnLinux({ program: 'pixshau', args: ['M12.PCX'], files, sound: false });
    assert.equal(web.status, 0);
    assert.ok(Buffer.compare(web.frame.rgba, linux.frame.rgba) === 0, 'picture pixels');
  });
});

test('the port trace is the one Linux writes, a child\'s its own', async (t) => {
  for (const [program, args, keys, machine] of [['spkplay', ['TT#1.$DT'], '', 'xt'], ['pixshau', ['M0D.PCX'], '', 'at'],
    ['velorin', [], '-x', '486']]) {
    await t.test(program, async () => {
      const files = { ...smallSet(), 'M0D.PCX': pictures['M0D.PCX'] };
      const web = await h.runInBrowser(site.tab, { program, args, files, keys, machine, trace: true, sound: 'none' });
      const linux = h.runOnLinux({ program, args, files, keys, machine, trace: true, sound: false, picture: false });
      assert.ok(linux.trace.length > 1000, 'Linux traced the ports');
      if (program === 'velorin') {
        // Time moves on by the wall time a child took: after the first play
        // the same events come at times of their own.
        const events = (trace) => trace.replace(/^\d+ /gm, '');
        assert.equal(events(web.trace), events(linux.trace), 'the events');
      } else {
        assert.equal(web.trace, linux.trace, 'the trace');
      }
      assert.equal(web.children.length, program === 'velorin' ? 2 : 0);
      web.children.forEach((child, i) => assert.equal(child.trace, linux.children[i].trace, `play ${i + 1}'s trace`));
    });
  }
});
