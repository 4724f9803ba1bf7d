// The page's side of the worker: one request at a time, its progress, and Cancel, which ends the
// worker (a fresh one starts with the next request).
import { makeRequest, readReply } from './protocol.js';

// Larger scenarios are refused before they reach the engine: the editor and the tally stay usable.
export const MAX_SCENARIO_BYTES = 1024 * 1024;

export class Cancelled extends Error {}

export function createClient() {
  let worker = null;
  let pending = null;  // {id, resolve, reject, onProgress}
  let nextId = 1;

  const settle = (how, value) => {
    const done = pending;
    pending = null;
    done[how](value);
  };

  function freshWorker() {
    worker = new Worker('worker.js', { type: 'module' });
    worker.onmessage = (event) => {
      if (!pending || event.data.id !== pending.id) return;
      const reply = readReply(event.data);
      if (reply.kind === 'progress') pending.onProgress(reply);
      else if (reply.kind === 'result') settle('resolve', reply.result);
      else settle('reject', new Error(reply.message));
    };
    worker.onerror = (event) => { if (pending) settle('reject', new Error(event.message || 'the worker stopped')); };
  }

  return {
    get busy() { return pending !== null; },

    /** @returns {Promise<import('./protocol.js').Result>} */
    request(program, args, scenario, fileName, onProgress = () => {}, others = []) {
      if ([scenario, ...others.map((o) => o.scenario)].some((text) => new TextEncoder().encode(text).length > MAX_SCENARIO_BYTES)) {
        return Promise.reject(new Error(`The scenario is larger than ${MAX_SCENARIO_BYTES / 1024} KiB; the playground does not run scenarios this large (the console program does).`));
      }
      if (!worker) freshWorker();
      return new Promise((resolve, reject) => {
        pending = { id: nextId++, resolve, reject, onProgress };
        worker.postMessage(makeRequest(pending.id, program, args, scenario, fileName, others));
      });
    },

    cancel() {
      if (!pending) return;
      worker.terminate();
      worker = null;
      settle('reject', new Cancelled('Cancelled.'));
    },
  };
}
