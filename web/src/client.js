// The page's side of the worker: one request at a time, its progress, and Cancel. The explorer
// is cancelled as Ctrl-C cancels it in the console, through a flag that the page shares with
// the worker and the search polls, and gives its answer so far; anything else, or an explorer
// that does not stop soon, is cancelled by ending the worker (a fresh one starts with the next
// request).
import { makeRequest, readReply } from './protocol.js';

// Larger scenarios are refused before they reach the engine: the editor and the tally stay usable.
export const MAX_SCENARIO_BYTES = 1024 * 1024;
// How long a cancelled explorer may take to give its answer so far: its seeds and its serial
// orders do not poll the flag.
const PARTIAL_ANSWER_WAIT_MS = 3000;

export class Cancelled extends Error {}

// The flag shared with the worker: memory can be shared only by a page isolated from other
// origins (the server's headers); without it, Cancel ends the worker.
function sharedFlag() {
  return typeof SharedArrayBuffer !== 'undefined' && globalThis.crossOriginIsolated ? new Int32Array(new SharedArrayBuffer(4)) : null;
}

export function createClient() {
  /** @type {Worker | null} */
  let worker = null;
  /** @type {{ id: number, program: import('./protocol.js').Program, resolve: (result: any) => void, reject: (error: Error) => void, onProgress: (progress: object) => void, cancelling: boolean } | null} */
  let pending = null;
  let nextId = 1;
  const cancelFlag = sharedFlag();

  /** @param {'resolve' | 'reject'} how */
  const settle = (how, value) => {
    const done = pending;
    pending = null;
    if (done) done[how](value);
  };

  function freshWorker() {
    const fresh = new Worker('worker.js', { type: 'module' });
    fresh.onmessage = (event) => {
      if (!pending || event.data.id !== pending.id) return;
      const reply = readReply(event.data);
      if (reply.kind === 'progress') pending.onProgress(reply);
      else if (reply.kind === 'result') settle('resolve', { ...reply.result, cancelled: pending.cancelling });
      else settle('reject', new Error(reply.message));
    };
    fresh.onerror = (event) => { if (pending) settle('reject', new Error(event.message || 'the worker stopped')); };
    return fresh;
  }

  function endWorker() {
    if (worker) worker.terminate();
    worker = null;
    settle('reject', new Cancelled('cancelled.'));
  }

  return {
    get busy() { return pending !== null; },
    get cancelling() { return Boolean(pending && pending.cancelling); },

    /** A result, with cancelled: true when Cancel stopped the explorer, which then gave its answer so far.
     * @returns {Promise<import('./protocol.js').Result & {cancelled: boolean}>} */
    request(program, args, scenario, fileName, onProgress = () => {}, others = []) {
      if ([scenario, ...others.map((o) => o.scenario)].some((text) => new TextEncoder().encode(text).length > MAX_SCENARIO_BYTES)) {
        return Promise.reject(new Error(`The scenario is larger than ${MAX_SCENARIO_BYTES / 1024} KiB; the playground does not run scenarios this large (the console program does).`));
      }
      const running = worker || (worker = freshWorker());
      if (cancelFlag) Atomics.store(cancelFlag, 0, 0);
      return new Promise((resolve, reject) => {
        pending = { id: nextId++, program, resolve, reject, onProgress, cancelling: false };
        const request = makeRequest(pending.id, program, args, scenario, fileName, others);
        running.postMessage(cancelFlag ? { ...request, cancel: cancelFlag } : request);
      });
    },

    cancel() {
      if (!pending) return;
      if (!cancelFlag || pending.program !== 'quorvel-explore' || pending.cancelling) { endWorker(); return; }
      pending.cancelling = true;
      Atomics.store(cancelFlag, 0, 1);
      const { id } = pending;
      setTimeout(() => { if (pending && pending.id === id) endWorker(); }, PARTIAL_ANSWER_WAIT_MS);
    },
  };
}
