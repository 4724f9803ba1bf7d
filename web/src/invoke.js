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

// The explorer's progress reports on standard error, one JSON line each:
// {"progress":{"phase":"search","states":123456,"explored":0.632}}. They are read as they come and
// not kept, so that standard error holds the program's messages alone.
const PROGRESS_PREFIX = '{"progress":';

const LONGEST_REPORT = 512;

class StderrSink extends ByteSink {
  constructor(onReport) {
    super(null);
    this.line = [];
    this.atLineStart = true;  // whether this.line begins a line (a long line is kept in pieces)
    this.onReport = onReport;
  }

  push(byte) {
    this.line.push(byte);
    if (byte === 10 || this.line.length > LONGEST_REPORT) this.endPiece(byte === 10);
  }

  // A piece of a line: a whole line that is a report goes to onReport, anything else is kept.
  endPiece(endsLine) {
    const report = endsLine && this.atLineStart ? progressReport(this.line) : null;
    if (report) { if (this.onReport) this.onReport(report); } else for (const b of this.line) super.push(b);
    this.line = [];
    this.atLineStart = endsLine;
  }

  bytes() {
    this.endPiece(false);
    return super.bytes();
  }
}

function progressReport(bytes) {
  const text = new TextDecoder().decode(new Uint8Array(bytes));
  if (!text.startsWith(PROGRESS_PREFIX)) return null;
  try {
    const { progress } = JSON.parse(text);
    return progress && typeof progress === 'object' ? progress : null;
  } catch {
    return null;
  }
}

// onProgress(outputBytes) as standard output grows; onReport(report) for each progress report;
// cancelRequested() is polled by the explorer's search, true once the page has cancelled.
/**
 * @param {(options: object) => Promise<any>} factory  the program's module factory
 * @param {Uint8Array} wasmBinary
 * @param {import('./protocol.js').Request} request
 * @param {(outputBytes: number) => void} onProgress
 * @param {(report: object) => void} onReport
 * @param {() => boolean} cancelRequested
 * @returns {Promise<import('./protocol.js').Result>}
 */
export async function invoke(factory, wasmBinary, { args, scenario, fileName, others = [] }, onProgress, onReport, cancelRequested) {
  const stdout = new ByteSink(onProgress);
  const stderr = new StderrSink(onReport);
  let status = null;
  const module = await factory({
    wasmBinary,
    noInitialRun: true,
    cancelRequested,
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
  /** @type {string | null} */
  let trap = null;
  try {
    const returned = module.callMain(args);
    if (status === null) status = returned;
  } catch (/** @type {any} */ error) {
    // exit() arrives as an exception of the runtime's own; anything else is a trap (an abort,
    // the stack exhausted), which the page reports as such.
    if (error && error.name === 'ExitStatus') status = error.status;
    else trap = String(error && error.message ? error.message : error);
  }
  return { stdout: stdout.bytes(), stderr: stderr.bytes(), status, trap, outputBytes: stdout.total };
}
