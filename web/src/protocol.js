// The messages between the page and the worker that runs the programs. The page sends one
// request at a time; the worker answers with any number of progress reports and then exactly one
// result or one failure, each carrying the request's id. No message says "cancel": the page
// cancels a search through a flag in memory it shares with the worker (the request's cancel),
// which the explorer polls, or else by ending the worker.

/** @typedef {'quorvel' | 'quorvel-explore' | 'quorvel-step'} Program */

/**
 * A program to run on a scenario, as the console would run it.
 * @typedef {object} Request
 * @property {number} id          chosen by the page, echoed in every reply
 * @property {Program} program
 * @property {string[]} args      the command line after the program's name, the file name last
 * @property {string} scenario    the text written to the program's file system as fileName
 * @property {string | null} fileName  null for a request that reads no scenario (the listing of the levels)
 * @property {Int32Array} [cancel]  shared with the page: its first word set to 1 asks the explorer to stop
 * @property {{fileName: string, scenario: string}[]} [others]  more files, for a program that
 *           compares designs: written beside the first, named after it on the command line
 */

/**
 * What one run of a program left behind. Output past the worker's limit is counted in
 * outputBytes but not kept, so outputBytes > stdout.length says that stdout was cut.
 * @typedef {object} Result
 * @property {Uint8Array} stdout
 * @property {Uint8Array} stderr
 * @property {number | null} status   the exit status; null when the program trapped
 * @property {string | null} trap     why the program stopped without exiting (an abort, the stack)
 * @property {number} outputBytes     every byte the program wrote on standard output
 */

/**
 * A progress report of the explorer, as it prints it with --progress.
 * @typedef {{ phase: 'search' | 'seeds' | 'serial', states: number, explored: number | null }} SearchProgress
 * @typedef {{ id: number, progress: { outputBytes: number, search?: SearchProgress } }} ProgressReply
 * @typedef {{ id: number, result: Result }} ResultReply
 * @typedef {{ id: number, failure: string }} FailureReply  the worker could not run the program
 * @typedef {ProgressReply | ResultReply | FailureReply} Reply
 */

/** @returns {Request} */
export function makeRequest(id, program, args, scenario, fileName, others = []) {
  const files = fileName === null ? [] : [fileName, ...others.map((o) => o.fileName)];
  const request = { id, program, args: [...args, ...files], scenario, fileName };
  if (others.length) request.others = others.map((o) => ({ fileName: o.fileName, scenario: o.scenario }));
  return request;
}

/** @returns {ProgressReply} */
export function progressReply(id, outputBytes, search = null) {
  return { id, progress: search ? { outputBytes, search } : { outputBytes } };
}

/** The reply and the buffers it hands over without a copy. @returns {[ResultReply, ArrayBuffer[]]} */
export function resultReply(id, result) {
  return [{ id, result }, [result.stdout.buffer, result.stderr.buffer]];
}

/** @returns {FailureReply} */
export function failureReply(id, error) {
  return { id, failure: String(error && error.message ? error.message : error) };
}

/**
 * A reply as one of three kinds, so that neither side spells the field names itself.
 * @param {Reply} reply
 * @returns {{ kind: 'progress', outputBytes: number, search: SearchProgress | null } | { kind: 'result', result: Result } | { kind: 'failure', message: string }}
 */
export function readReply(reply) {
  if ('progress' in reply) return { kind: 'progress', outputBytes: reply.progress.outputBytes, search: reply.progress.search || null };
  if ('result' in reply) return { kind: 'result', result: reply.result };
  return { kind: 'failure', message: reply.failure };
}
