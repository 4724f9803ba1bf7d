// The console's text of a run, as the console shows it: standard output, then standard error,
// where the closing prompt is the console's own line and only the messages look like errors.
import { stderrLines } from '../failure.js';

export function showConsole(stdoutElement, stderrElement, stdoutText, stderrText) {
  stdoutElement.textContent = stdoutText;
  stderrElement.replaceChildren(...stderrLines(stderrText).map((line) => {
    const span = document.createElement('span');
    span.className = line.prompt ? 'prompt' : 'message';
    span.textContent = line.text;
    return span;
  }));
}
