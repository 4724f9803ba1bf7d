// The worker that runs the programs. Each request gets a fresh instance of its program, so no
// state of one request survives into the next. The page cancels the explorer's search through
// the request's shared flag, which the program polls; anything else, by ending the worker.
import { invoke } from './invoke.js';
import { progressReply, resultReply, failureReply } from './protocol.js';

const binaries = new Map();  // program name -> its wasm bytes and module factory, loaded once

async function program(name) {
  if (!binaries.has(name)) {
    const url = new URL(`./${name}.wasm`, self.location.href);
    const response = await fetch(url);
    if (!response.ok) throw new Error(`could not load ${name}.wasm (${response.status})`);
    const bytes = new Uint8Array(await response.arrayBuffer());
    const factory = (await import(new URL(`./${name}.mjs`, self.location.href).href)).default;
    binaries.set(name, { bytes, factory });
  }
  return binaries.get(name);
}

/** @param {MessageEvent<import('./protocol.js').Request>} event */
self.onmessage = async (event) => {
  const request = event.data;
  try {
    const { bytes, factory } = await program(request.program);
    let last = 0;
    let outputSoFar = 0;
    const cancelRequested = () => Boolean(request.cancel) && Atomics.load(request.cancel, 0) === 1;
    const result = await invoke(factory, bytes, request, (outputBytes) => {
      outputSoFar = outputBytes;
      const now = performance.now();
      if (now - last > 100) {
        last = now;
        self.postMessage(progressReply(request.id, outputBytes));
      }
    }, (search) => self.postMessage(progressReply(request.id, outputSoFar, search)), cancelRequested);
    self.postMessage(...resultReply(request.id, result));
  } catch (error) {
    self.postMessage(failureReply(request.id, error));
  }
};
