// A program's run as the views take it: the request to the worker, both streams decoded, the
// failure it ended in, whether the page cut its output, and its JSON read. Every view asks the
// programs through here, so that a cut, a failure and an answer that does not parse are read
// the same way everywhere.
import { failureOf } from './failure.js';

const decoder = new TextDecoder();

/**
 * @template T
 * @typedef {object} Question
 * @property {import('./protocol.js').Program} program
 * @property {string[]} args                 the command line, without the file names
 * @property {string} [scenario]
 * @property {string | null} [fileName]      null: the program reads no scenario
 * @property {{fileName: string, scenario: string}[]} [others]
 * @property {(progress: object) => void} [onProgress]
 * @property {object} [settings]             the run's settings, which name a field that quorvel refused
 * @property {(json: any) => T} [read]       the answer from the program's JSON; none: no JSON is read
 * @property {(text: string) => any} [readCut]  the JSON of an output that the page cut, or null
 */

/**
 * @template T
 * @typedef {object} Answer
 * @property {import('./protocol.js').Result & {cancelled: boolean}} result
 * @property {string} stdoutText
 * @property {string} stderrText
 * @property {{kept: number, total: number} | null} cut  the bytes kept of the output, where it was cut
 * @property {string | null} failure         how the program failed, in one line; null when it ended well
 * @property {T | null} report               the answer read, or null where there is none to read
 */

// The answer read from the program's JSON, or null where the output was cut (and cannot be
// mended) or is no JSON the reader takes.
function readReport(text, cut, read, readCut) {
  if (!read) return null;
  try {
    const json = cut ? (readCut ? readCut(text) : null) : JSON.parse(text);
    return json === null ? null : read(json);
  } catch {
    return null;
  }
}

/**
 * @template T
 * @param {import('./protocol.js').Client} client
 * @param {Question<T>} question
 * @returns {Promise<Answer<T>>}
 */
export async function ask(client, { program, args, scenario = '', fileName = null, others = [], onProgress, settings, read, readCut }) {
  const result = await client.request(program, args, scenario, fileName, onProgress, others);
  const stdoutText = decoder.decode(result.stdout);
  const stderrText = decoder.decode(result.stderr);
  const cut = result.outputBytes > result.stdout.length ? { kept: result.stdout.length, total: result.outputBytes } : null;
  const failure = failureOf({ status: result.status, trap: result.trap, stderrText, settings });
  return { result, stdoutText, stderrText, cut, failure, report: readReport(stdoutText, cut, read, readCut) };
}
