// The programs' real answers, each as a constant of the type that web/src/protocol.js gives its
// kind, in a module that tsc checks beside the page's readers: a field that the programs print
// and the type leaves out, one the type names and the programs do not print, or a field of
// another kind fails the check. Usage: node answers.mjs OUT_DIR (the programs from
// QUORVEL_EXPLORE_BIN and QUORVEL_STEP_BIN); writes OUT_DIR/answers.js and OUT_DIR/tsconfig.json.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const web = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const examples = path.join(web, '../examples');
const explorer = process.env.QUORVEL_EXPLORE_BIN;
const stepper = process.env.QUORVEL_STEP_BIN;
const out = path.resolve(process.argv[2]);

function answer(program, args) {
  const result = spawnSync(program, args, { cwd: examples, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
  if (result.error) throw result.error;
  // A check that fails exits with its own status, and still gives its results.
  try {
    return JSON.parse(result.stdout.toString());
  } catch {
    throw new Error(`${program} ${args.join(' ')}: no JSON (status ${result.status}): ${result.stderr}`);
  }
}

// Each kind of answer where its fields differ: at the scenario's own locks and at a level, with
// and without the schedule theory, a search that stopped, a deadlock, a runtime error, a snapshot
// level's step report, several levels and several designs side by side.
const LIMITS = ['--threads', '1'];
const ANSWERS = [
  ['ExplorerAnswer', explorer, [...LIMITS, '--json', 'lost_update.scn']],
  ['ExplorerAnswer', explorer, [...LIMITS, '--json', 'deadlock_order.scn']],
  ['ExplorerAnswer', explorer, [...LIMITS, '--json', '--isolation', 'snapshot', 'write_skew.scn']],
  ['ExplorerAnswer', explorer, [...LIMITS, '--json', '--no-phenomena', 'bank.scn']],
  ['ExplorerAnswer', explorer, [...LIMITS, '--json', '--max-states', '5', 'transfer_audit.scn']],
  ['Comparison', explorer, [...LIMITS, '--json', '--isolation', 'all', 'lost_update.scn']],
  ['Comparison', explorer, [...LIMITS, '--json', 'lost_update.scn', 'lost_update_locked.scn']],
  ['Comparison', explorer, [...LIMITS, '--json', '--max-states', '70', 'transfer_audit.scn', 'transfer_audit_2pl.scn']],
  ['ExplorerAnswer', explorer, [...LIMITS, '--json', '--isolation', 'serializable', '--on-deadlock', 'abort', '--retries', '1', 'lost_update.scn']],
  ['LevelListing', explorer, ['--list-levels', '--json']],
  ['CheckResults', explorer, ['--check-json', '-', ...LIMITS, '--check', 'exercises/weakest_level.expect', 'transfer_audit.scn']],
  ['CheckResults', explorer, ['--check-json', '-', ...LIMITS, '--check', 'exercises/answers/show_schedule.expect', 'transfer_audit.scn']],
  ['StepReport', stepper, ['--seed', '1', '--run', '1', 'deadlock_order.scn']],
  ['StepReport', stepper, ['--isolation', 'serializable-snapshot', '--schedule', 'AliceLeaves BobLeaves AliceLeaves BobLeaves AliceLeaves BobLeaves', 'write_skew.scn']],
  ['StepReport', stepper, ['--seed', '1', '--run', '1', '../tests/step/golden/divide.scn']],
  ['TallyReport', stepper, ['--tally', '--seed', '1', '--runs', '50', 'deadlock_order.scn']],
];

const protocol = path.join(web, 'src/protocol.js');
const constants = ANSWERS.map(([type, program, args], i) => `// ${path.basename(program)} ${args.join(' ')}\n`
  + `/** @type {import(${JSON.stringify(protocol)}).${type}} */\nexport const answer${i} = ${JSON.stringify(answer(program, args), null, 1)};\n`);
fs.mkdirSync(out, { recursive: true });
fs.writeFileSync(path.join(out, 'answers.js'), constants.join('\n'));
fs.writeFileSync(path.join(out, 'tsconfig.json'), JSON.stringify({ extends: path.join(web, 'tsconfig.json'), files: [path.join(out, 'answers.js')] }, null, 2));
