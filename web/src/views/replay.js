// A witness at an isolation level: its picture where the stepping program can draw it (at the
// scenario's own locks: it has no other level), else the explorer's replay of it at the level,
// under the table it was asked from.
import { failureOf } from '../failure.js';
import { busy } from '../status.js';
import { AS_WRITTEN } from '../state.js';

const $ = (id) => document.getElementById(id);
const decoder = new TextDecoder();

function paragraph(className, text) {
  const p = document.createElement('p');
  p.className = className;
  p.textContent = text;
  return p;
}

// A witness at a level: its picture at the scenario's own locks, else the explorer's replay.
export async function showWitness(ctx, isolation, witness, title, where) {
  if (isolation === AS_WRITTEN) { ctx.showPicture(['--schedule', witness.join(' ')], title); return; }
  const scenario = ctx.editor.text();
  const { state } = ctx;
  await busy(ctx.client, 'Replaying', async () => {
    const args = ['--isolation', isolation, '-v', '3', '--replay', witness.join(' ')];
    const result = await ctx.client.request('quorvel-explore', args, scenario, state.fileName);
    const stderrText = decoder.decode(result.stderr);
    const failure = failureOf({ status: result.status, trap: result.trap, stderrText });
    if (failure) throw new Error(failure);
    state.replay = { scenario, fileName: state.fileName, isolation, title, where, text: decoder.decode(result.stdout),
      command: `quorvel-explore ${args.map((a) => (/\s/.test(a) ? `"${a}"` : a)).join(' ')} ${state.fileName}` };
    ctx.draw();
    const box = $(`${where}-replay`);
    if (box.firstChild) box.firstChild.focus();
    return '';
  });
}

// The replay shown under the table it was asked from.
export function drawReplay(state, where) {
  const box = $(`${where}-replay`);
  box.replaceChildren();
  const replay = state.replay;
  if (!replay || replay.where !== where) return;
  const head = document.createElement('h3');
  head.className = 'replay-title';
  head.tabIndex = -1;
  head.textContent = `${replay.title} (${replay.command})`;
  const text = document.createElement('pre');
  text.className = 'console replay';
  text.tabIndex = 0;
  text.setAttribute('aria-label', `The replay: ${replay.title}`);
  text.textContent = replay.text;
  box.append(head, paragraph('hint', 'The stepping program draws pictures at the scenario’s own locks only: at this level the explorer replays the schedule, step by step.'), text);
}
