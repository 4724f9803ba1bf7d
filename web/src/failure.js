// What a program's standard error says about how it ended: the closing prompt, which every run
// prints as its last line, and the message of a run that failed, in one line for the status.

export const PROMPT = 'Press a key to exit Quorvel!';
const FRAME = '*** Quorvel error: ';

// The message of a failed run, or null when the run ended well (status 0, no trap).
export function failureOf({ status, trap, stderrText }) {
  if (trap) return `The program stopped: ${trap}`;
  if (status === 0) return null;
  const lines = stderrText.split('\n').map((line) => line.trim()).filter((line) => line !== '' && line !== PROMPT);
  const message = lines.map((line) => (line.startsWith(FRAME) ? line.slice(FRAME.length) : line)).join(' ');
  if (message.startsWith('Usage: ')) return `the program refused its command line (a field holds a value it does not take): ${message}`;
  return message || `exit status ${status}`;
}

// The lines of standard error with the prompt told apart, so that the page can show the
// prompt as the console's own line and the rest as messages.
export function stderrLines(text) {
  const lines = text.split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  return lines.map((line, i) => ({ text: i < lines.length - 1 || text.endsWith('\n') ? `${line}\n` : line, prompt: line === PROMPT }));
}
