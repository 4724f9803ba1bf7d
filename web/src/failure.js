// What a program's standard error says about how it ended: the closing prompt, which every run
// prints as its last line, and the message of a run that failed, in one line for the status.

export const PROMPT = 'Press a key to exit Quorvel!';
const FRAME = '*** Quorvel error: ';

// The fields whose value quorvel's command line refuses: it reads a number as "%d" does
// (blanks, a sign, digits, and the rest ignored), runs from 1, the seed and verbosity from 0.
// An empty field is left out of the command line, so it is never refused.
/** @type {[string, string, number][]} */
const FIELDS = [['runs', 'Runs', 1], ['seed', 'Seed', 0], ['verbosity', 'Verbosity', 0]];

// The number quorvel reads from a field, or null where it reads none. The number is given in
// digits as another program's command line takes it ("+7" is 7).
export function consoleNumber(text) {
  const match = /^\s*([+-]?\d+)/.exec(text);
  return match ? String(Number(match[1]) + 0) : null;
}

export function refusedFields(settings) {
  return FIELDS.filter(([key, , least]) => {
    const text = settings[key];
    if (text === '') return false;
    const number = consoleNumber(text);
    return number === null || Number(number) < least;
  }).map(([key, name, least]) => `${name} “${settings[key]}” is not ${least ? 'a number from 1 up' : 'a number from 0 up'}`);
}

// The message of a failed run, or null when the run ended well (status 0, no trap).
export function failureOf({ status, trap, stderrText, settings }) {
  if (trap) return `The program stopped: ${trap}`;
  if (status === 0) return null;
  const lines = stderrText.split('\n').map((line) => line.trim()).filter((line) => line !== '' && line !== PROMPT);
  const message = lines.map((line) => (line.startsWith(FRAME) ? line.slice(FRAME.length) : line)).join(' ');
  if (message.startsWith('Usage: ')) {
    const fields = settings ? refusedFields(settings) : [];
    return `the program refused its command line${fields.length ? ` (${fields.join('; ')})` : ''}: ${message}`;
  }
  return message || `exit status ${status}`;
}

// The lines of standard error with the prompt told apart, so that the page can show the
// prompt as the console's own line and the rest as messages.
export function stderrLines(text) {
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines.map((line, i) => ({ text: i < lines.length - 1 || text.endsWith('\n') ? `${line}\n` : line, prompt: line === PROMPT }));
}
