// SPKPLAY through Quorbo.run against the Linux program: every profile, its other name, its own
// messages and statuses, and the kit's settings and options as on Linux.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.cjs');
const c = require('./compare.cjs');

const site = c.openBrowser();
const { compare, demo } = c;

test('SPKPLAY plays the demo sample as on Linux on every profile', async (t) => {
  for (const machine of ['xt', 'at', '386', '486']) {
    await t.test(machine, async () => {
      const { web } = await compare(`spkplay on ${machine}`,
        { program: 'spkplay', args: ['TT#1.$DT'], files: demo(), machine });
      assert.match(web.report[0], new RegExp(` on ${machine}: word 1732`));
    });
  }
});

test('SPKPLAY runs under its other name and finds a name in any letter case', async (t) => {
  for (const [program, name] of [['QUORBO$', 'tt#1.$dt'], ['spkplay', 'Tt#1.$Dt ']]) {
    await t.test(`${program} ${name}`, () =>
      compare(program, { program, args: [name], files: demo() }));
  }
});

test("SPKPLAY's own messages and statuses", async (t) => {
  const cases = [
    ['no argument', [], {}],
    ['missing file', ['NONE.$DT'], {}],
    ['empty file', ['EMPTY.$DT'], { 'EMPTY.$DT': Buffer.alloc(0) }],
    ['timing word only', ['WORD.$DT'], { 'WORD.$DT': Buffer.from([0xC4, 0x06]) }],
    ['a folder', ['SUB'], { 'SUB/X': Buffer.from('x') }],
  ];
  for (const [what, args, files] of cases)
    await t.test(what, () => compare(what, { program: 'spkplay', args, files }));
});

test('--help, --version and bad settings as on Linux', async (t) => {
  const cases = [
    ['spkplay', ['--help'], {}], ['velorin', ['--version'], {}], ['pixshau', ['--help'], {}],
    ['spkplay', ['TT#1.$DT'], { QUORBO_MACHINE: 'z80' }],
    ['velorin', [], { QUORBO_VERBOSE: '2' }],
    ['pixshau', ['X'], { QUORBO_CLOCK: 'slow' }],
    ['spkplay', ['TT#1.$DT'], { QUORBO_MACHIN: 'xt', QUORBO_VERBOS: '1' }],
  ];
  for (const [program, args, env] of cases) {
    await t.test(`${program} ${args.join(' ')} ${JSON.stringify(env)}`, async () => {
      const machine = env.QUORBO_MACHINE;
      const clock = env.QUORBO_CLOCK;
      await compare(program, { program, args, env, machine, clock, files: demo(), keys: '' },
        { sound: false });
    });
  }
});
