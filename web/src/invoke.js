// Runs one of the programs in a fresh module instance, as the console would: the scenario is a
// file in the module's own file system, the arguments are the console's, and both output streams
// are kept byte for byte (the stream callbacks see single bytes, before any line splitting).

// Past this much, output is counted but not kept: a request for millions of traced runs must not
// take the tab's memory with it.
export const KEPT_OUTPUT = 16 * 1024 * 1024;

class ByteSink {
  constructor(onGrowth) {
    this.chunks = [];
    this.current = new Uint8Array(65536);
    this.used = 0;
    this.total = 0;
    this.onGrowth = onGrowth;
  }

  push(byte) {
    this.total++;
    if (this.total > KEPT_OUTPUT) {
      if ((this.total & 0xffff) === 0 && this.onGrowth) this.onGrowth(this.total);
      return;
    }
    if (this.used === this.current.length) {
      this.chunks.push(this.current);
      this.current = new Uint8Array(this.current.length);
      this.used = 0;
      if (this.onGrowth) this.onGrowth(this.total);
    }
    this.current[this.used++] = byte;
  }

  bytes() {
    const kept = this.chunks.length * this.current.length + this.used;
    const all = new Uint8Array(kept);
    let at = 0;
    for (const chunk of this.chunks) { all.set(chunk, at); at += chunk.length; }
    all.set(this.current.subarray(0, this.used), at);
    return all;
  }
}

export async function invoke(factory, wasmBinary, { args, scenario, fileName, others = [] }, onProgress) {
  const stdout = new ByteSink(onProgress);
  const stderr = new ByteSink(null);
  let status = null;
  const module = await factory({
    wasmBinary,
    noInitialRun: true,
    // Nothing may reach the console of the worker: the streams below carry everything.
    print: () => {},
    printErr: () => {},
    onExit: (code) => { status = code; },
    preRun: [(m) => {
      // An input that is not a terminal and ends at once: the closing key press does not wait.
      m.FS.init(() => null, (byte) => stdout.push(byte), (byte) => stderr.push(byte));
    }],
  });
  if (fileName !== null) module.FS.writeFile(fileName, new TextEncoder().encode(scenario));
  for (const other of others) module.FS.writeFile(other.fileName, new TextEncoder().encode(other.scenario));
  let trap = null;
  try {
    const returned = module.callMain(args);
    if (status === null) status = returned;
  } catch (error) {
    // exit() arrives as an exception of the runtime's own; anything else is a trap (an abort,
    // the stack exhausted), which the page reports as such.
    if (error && error.name === 'ExitStatus') status = error.status;
    else trap = String(error && error.message ? error.message : error);
  }
  return { stdout: stdout.bytes(), stderr: stderr.bytes(), status, trap, outputBytes: stdout.total };
}
