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
      // The same play as facts: what the report's line says, number for number.
      assert.equal(web.plays.length, 1);
      const p = web.plays[0];
      const line = `spkplay: play ${p.file} on ${p.machine}: word ${p.word}, ` + (p.speed === 'fast' ?
        `out of the delay loop's reach (delay count 255: ${p.passUnits} units): fast, ${p.times.toFixed(2)} times` :
        p.speed === 'slow' && p.delay === 1 && p.passUnits > p.word ?
          `below the shortest pass (delay count 1: ${p.passUnits} units): slow, ${p.times.toFixed(2)} times` :
          p.speed === 'slow' ?
            `delay count ${p.delay}, pass ${p.passUnits} units, the first to reach the word: slow, ${p.times.toFixed(2)} times` :
            `delay count ${p.delay}, pass ${p.passUnits} units: at the speed`);
      assert.ok(web.report[0].startsWith(line), `${web.report[0]} against ${line}`);
      assert.equal(p.machine, machine);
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

test("The kit's options in Quorbo.run's args as on Linux", async (t) => {
  const cases = [
    ['spkplay', ['--machine=486', '-o', 'out.wav', 'TT#1.$DT']],
    ['spkplay', ['--machine', 'xt', '--trace=t.txt', '--', 'TT#1.$DT']],
    ['spkplay', ['--clock=slow', 'TT#1.$DT']],
    ['spkplay', ['-x', 'TT#1.$DT']],
    ['spkplay', ['--', '-x']],
    ['velorin', ['-o', 'x.wav']],
    ['pixshau', ['--help']],
  ];
  for (const [program, args] of cases) {
    await t.test(`${program} ${args.join(' ')}`, async () => {
      const { web } = await compare(program, { program, args, files: demo(), keys: '' }, { sound: false });
      if (args.includes('out.wav')) assert.ok(web.files['out.wav'], 'the sound file -o names');
    });
  }
});
