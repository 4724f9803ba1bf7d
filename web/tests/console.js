// The console programs, run as a person would from the examples folder, for the comparisons.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { root } from './browser.js';

export const examplesDir = path.join(root, 'examples');
export const examples = fs.readdirSync(examplesDir).filter((f) => f.endsWith('.scn')).sort();

// stdout, stderr (both as bytes) and the status of a program with these arguments; the scenario
// is an example's file, or a text written into a scratch folder under the given name.
export function runConsole(program, args, { example, text, name = 'scenario.scn' }) {
  let cwd = examplesDir;
  let file = example;
  if (text !== undefined) {
    cwd = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-web-'));
    fs.writeFileSync(path.join(cwd, name), text);
    file = name;
  }
  const result = spawnSync(program, [...args, file], { cwd, stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 28 });
  if (result.error) throw result.error;
  return { stdout: result.stdout, stderr: result.stderr, status: result.status };
}

export const quorvel = process.env.QUORVEL_BIN;
export const explorer = process.env.QUORVEL_EXPLORE_BIN || '';
export const stepper = process.env.QUORVEL_STEP_BIN || '';

// A probability's percent as the explorer writes its own (thousandths, rounded half up;
// "<0.001" above zero), worked out here for the comparisons, apart from the page's code.
export function explorerPercent(fraction) {
  const [n, d = 1n] = fraction.split('/').map(BigInt);
  const thousandths = (n * 200000n + d) / (2n * d);
  if (thousandths === 0n && n > 0n) return '<0.001';
  return `${thousandths / 1000n}.${String(thousandths % 1000n).padStart(3, '0')}`;
}
