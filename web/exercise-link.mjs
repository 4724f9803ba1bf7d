// A link that carries an exercise, for a teacher to hand out:
//     node web/exercise-link.mjs PAGE-ADDRESS TITLE EXPECTATIONS SCENARIO [TASK-FILE]
// prints PAGE-ADDRESS#... , which opens the playground on SCENARIO with the exercise's title,
// its task (the text of TASK-FILE) and a Check button for the expectations file.
import fs from 'node:fs';
import path from 'node:path';
import { encodeLink } from './src/link.js';

const [address, title, expectations, scenario, taskFile] = process.argv.slice(2);
if (!scenario) {
  console.error('usage: node web/exercise-link.mjs PAGE-ADDRESS TITLE EXPECTATIONS SCENARIO [TASK-FILE]');
  process.exit(2);
}
const fragment = await encodeLink({
  scenario: fs.readFileSync(scenario, 'utf8'),
  file: path.basename(scenario),
  exercise: { title, task: taskFile ? fs.readFileSync(taskFile, 'utf8') : '', expectations: fs.readFileSync(expectations, 'utf8') },
});
console.log(`${address}#${fragment}`);
