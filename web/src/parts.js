// The pieces that several views draw alike: a paragraph, the note of a search that stopped, the
// console's two streams, and the bounds of a table and of a phone's screen.
import { stopWords } from './explorer.js';
import { stderrLines } from './failure.js';

// The table shows the most likely outcomes; the console's text and the JSON have them all.
export const MAX_TABLE_ROWS = 1000;

// A phone draws the narrower columns.
export const narrowScreen = () => window.matchMedia('(max-width: 800px)').matches;

export function paragraph(className, text) {
  const p = document.createElement('p');
  p.className = className;
  p.textContent = text;
  return p;
}

// Why a search stopped, what its figures are worth and what to do, for every view that shows them.
export function stopNote(answer) {
  const stop = stopWords(answer);
  if (!stop) return null;
  return paragraph('hint warning stop-note', `A partial answer: ${stop.reason}. Each figure is a lower bound (“at least”), and outcomes that no explored schedule reached may exist. ${stop.advice}`);
}

// The console's text of a run, as the console shows it: standard output, then standard error,
// where the closing prompt is the console's own line and only the messages look like errors.
export function showConsole(stdoutElement, stderrElement, stdoutText, stderrText) {
  stdoutElement.textContent = stdoutText;
  stderrElement.replaceChildren(...stderrLines(stderrText).map((line) => {
    const span = document.createElement('span');
    span.className = line.prompt ? 'prompt' : 'message';
    span.textContent = line.text;
    return span;
  }));
}
