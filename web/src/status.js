// The status line and the one request in flight: the elapsed time and the output so far while
// it runs, then "done", "failed" with the message, or "cancelled". The buttons stay focusable
// while the page is busy (marked aria-disabled), so the keyboard stays where it was.
import { Cancelled } from './client.js';

const $ = (id) => document.getElementById(id);

export function setStatus(state, text) {
  $('status').dataset.state = state;
  $('status').textContent = text;
}

// The element that has the keyboard, as something that can be found again once a view has
// drawn its buttons anew.
function focusKey(element) {
  if (!element || element === document.body) return null;
  if (element.dataset && element.dataset.key) return `[data-key="${CSS.escape(element.dataset.key)}"]`;
  return element.id ? `#${CSS.escape(element.id)}` : null;
}

function restoreFocus(key, group, force) {
  const active = document.activeElement;
  if (!key || (!force && active && active !== document.body && active.isConnected && active.offsetParent !== null)) return;
  const target = document.querySelector(key);
  if (target && !target.disabled && target.offsetParent !== null) { target.focus(); return; }
  // A button of a view that made way for another (a witness's Picture shows the Schedule tab):
  // the panel now shown takes the keyboard, which its arrow keys step through.
  if (target && target.offsetParent === null) {
    const shown = document.querySelector('[role=tabpanel]:not([hidden])');
    if (shown) { shown.focus(); return; }
  }
  // The pressed button is gone or cannot be pressed again: its neighbour in the same group.
  const neighbour = group && [...document.querySelectorAll(group)].find((b) => !b.disabled);
  if (neighbour) neighbour.focus();
}

const count = (n) => Number(n).toLocaleString('en-US');

// The explorer's progress in words: its phase, the states so far, the share of the probability
// whose outcome is known.
export function progressText(search) {
  if (!search) return '';
  if (search.phase === 'seeds') return 'looking for the seeds that give each outcome';
  if (search.phase === 'serial') return 'running the serial orders';
  const explored = typeof search.explored === 'number' ? `, ${(search.explored * 100).toFixed(1)} % of the probability explored` : '';
  return `${count(search.states)} states so far${explored}`;
}

// Runs work(onProgress) unless a request is in flight. work returns a short note for the status
// line, or throws: an Error's message ends the line as "failed", a Cancelled's as "cancelled".
// note: an element of the panel that waits, which says so while the request runs.
export async function busy(client, label, work, note = null) {
  if (client.busy || document.body.dataset.busy) return;
  const pressed = document.activeElement;
  const key = focusKey(pressed);
  const group = pressed && pressed.dataset ? pressed.dataset.group : undefined;
  const started = performance.now();
  let outputBytes = 0;
  let search = null;
  const seconds = () => ((performance.now() - started) / 1000).toFixed(1);
  const tick = () => {
    const output = outputBytes ? `, ${(outputBytes / 1048576).toFixed(1)} MB of output` : '';
    const progress = search ? `: ${progressText(search)}` : '';
    const cancelling = client.cancelling ? ' Cancelling: the explorer gives what it has found.' : '';
    setStatus('running', `${label}… ${seconds()} s${output}${progress}${cancelling}`);
    if (note) note.textContent = `Searching… ${seconds()} s${progress}.${cancelling}`;
  };
  if (note) note.hidden = false;
  tick();
  const timer = setInterval(tick, 200);
  document.body.dataset.busy = 'true';
  $('cancel').disabled = false;
  for (const b of document.querySelectorAll('.needs-idle')) b.setAttribute('aria-disabled', 'true');
  try {
    const done = await work((progress) => { outputBytes = progress.outputBytes; search = progress.search || search; });
    setStatus('done', `${label}: done in ${seconds()} s${done ? `; ${done}` : ''}.`);
  } catch (error) {
    if (error instanceof Cancelled) setStatus('cancelled', `${label}: ${error.message}`);
    else setStatus('failed', `${label}: failed. ${error.message}`);
  } finally {
    clearInterval(timer);
    if (note) note.hidden = true;
    delete document.body.dataset.busy;
    for (const b of document.querySelectorAll('.needs-idle')) b.removeAttribute('aria-disabled');
    // Cancel had the keyboard while it was the only thing to press: give it back before it is
    // disabled, or the focus would fall to the page.
    const cancelHadFocus = document.activeElement === $('cancel');
    $('cancel').disabled = true;
    restoreFocus(key, group, cancelHadFocus);
  }
}
