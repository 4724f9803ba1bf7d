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

/**
 * The page's side of the worker (client.js): one request at a time.
 * @typedef {object} Client
 * @property {(program: Program, args: string[], scenario: string, fileName: string | null, onProgress?: (progress: object) => void, others?: {fileName: string, scenario: string}[]) => Promise<Result & {cancelled: boolean}>} request
 */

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

// What the programs answer on standard output, as JSON: the page's readers take these shapes
// (explorer.js, levels.js, tally.js, theory.js, schedule.js, dependencies.js, exercise.js). The
// type check (the web.types test) runs both ways: each reader against the fields named here,
// on every path, the rare ones too; and these types against the programs' real answers, where
// a field printed and not named here, named and not printed, or of another kind fails. A
// probability is a fraction in digits ("3/4", "0", "1"), a count of schedules too (either may
// pass what a number holds).

/**
 * The explorer's levels (quorvel-explore --list-levels --json), in its order.
 * @typedef {{ name: string, description: string, default: boolean, lock_free: boolean, locks: boolean, snapshot: boolean }[]} LevelListing
 */

/**
 * One outcome of an exploration. The level's fields (aborted) only with --isolation; the
 * schedule theory's (conflict_serializable, view_serializable, phenomena) only where the
 * answer judges schedules.
 * @typedef {object} ExplorerOutcome
 * @property {string} outcome                the outcome in the console's words
 * @property {{ name: string, value: number }[]} variables
 * @property {boolean} deadlock
 * @property {string | null} error           the runtime error that ends it, or null
 * @property {string[]} [aborted]             the transactions aborted in it
 * @property {Object<string, number>} [retries]  with --isolation: the retries each transaction took
 * @property {string} probability
 * @property {string} percent                the probability's percent, as the console writes it
 * @property {string} schedules
 * @property {string[]} witness              a schedule that ends in it, by transaction
 * @property {number | null} seed            a seed of quorvel that reaches it, or null
 * @property {string | null} command         quorvel's command line with that seed
 * @property {boolean | null} same_as_serial  null: the serial orders were not run
 * @property {boolean | null} serializable   the former name of same_as_serial
 * @property {string[][] | null} serial_orders  the serial orders that give it
 * @property {string | null} [conflict_serializable]  P(this outcome, a conflict-serializable schedule)
 * @property {string | null} [conflict_serializable_percent]
 * @property {string | null} [view_serializable]
 * @property {string | null} [view_serializable_percent]
 * @property {{ name: string, plain: string, probability: string, percent: string, witness: string[] }[]} [phenomena]  plain: "lost update" for P4
 * @property {{ waits: string, probability: string, percent: string }[]} deadlocks  its deadlock cycles
 */

/**
 * The answer's overall figures of the schedule theory; view_serializable null: not checked.
 * phenomena, phenomena_percent and plain_names by short name, in the explorer's order.
 * @typedef {object} ExplorerTheory
 * @property {string} conflict_serializable
 * @property {string} conflict_serializable_percent
 * @property {string | null} view_serializable
 * @property {string | null} view_serializable_percent
 * @property {Object<string, string>} phenomena
 * @property {Object<string, string>} phenomena_percent
 * @property {Object<string, string>} plain_names   "lost update" for P4
 */

/**
 * The explorer's answer on one scenario at one level (quorvel-explore --json).
 * @typedef {object} ExplorerAnswer
 * @property {string} scenario               the file's name
 * @property {string} [not_run]              in a comparison, a run an interrupt kept from starting: it has scenario and isolation alone
 * @property {string[]} transactions
 * @property {string} [isolation]            with --isolation
 * @property {string} [deadlock_probability]  with --isolation
 * @property {string} [deadlock_percent]
 * @property {string} [abort_probability]     with --isolation
 * @property {string} [abort_percent]
 * @property {string} [on_deadlock]           with --isolation: "stop" or "abort" (--on-deadlock)
 * @property {number} [retries]               with --isolation: --retries
 * @property {string} [retry_probability]     with --isolation: some transaction started again
 * @property {string} [retry_percent]
 * @property {string | null} [same_as_serial_probability]  with --isolation
 * @property {string | null} [same_as_serial_percent]
 * @property {boolean} complete              whether the search visited every schedule
 * @property {string | null} stopped         what stopped it: "max-states", "max-memory", "interrupted"
 * @property {string} unexplored_probability
 * @property {string} unexplored_percent
 * @property {number} states
 * @property {number} edges
 * @property {string} schedules
 * @property {string[]} notes
 * @property {string} serial_orders          "checked", "skipped", "too many transactions", "interrupted"
 * @property {number} seeds_tried
 * @property {string} seed_search            "complete" or "interrupted"
 * @property {number} seconds                the search's time, and the whole answer's
 * @property {number} total_seconds
 * @property {number} bytes_per_state
 * @property {number} threads
 * @property {number} max_memory             the search's bound on its memory, in bytes
 * @property {ExplorerTheory | null} [theory]  null: too large to judge; absent: --no-phenomena
 * @property {ExplorerOutcome[]} outcomes    the likeliest first
 */

/**
 * One row of a comparison's summary: one scenario at one level.
 * @typedef {object} SummaryRow
 * @property {string} scenario
 * @property {string} isolation
 * @property {number} outcomes
 * @property {string | null} same_as_serial_probability  null: the serial orders were not run
 * @property {string | null} same_as_serial_percent
 * @property {string} deadlock_probability
 * @property {string} deadlock_percent
 * @property {string} abort_probability
 * @property {string} abort_percent
 * @property {string} retry_probability
 * @property {string} retry_percent
 * @property {string} [conflict_serializable_probability]  where the answer judges schedules
 * @property {string} [conflict_serializable_percent]
 * @property {Object<string, string>} [phenomena]          each phenomenon's probability, in the explorer's order
 * @property {Object<string, string>} [phenomena_percent]
 * @property {string} [stopped]                a run that stopped: what stopped it
 * @property {string} [unexplored_probability]  a run that stopped: the probability it left unexplored
 * @property {string} [unexplored_percent]
 * @property {string} [not_run]                 a run an interrupt kept from starting: it has scenario and isolation alone
 */

/**
 * Explorations side by side: several levels (--isolation all) or several designs (A.scn B.scn),
 * a run of each scenario at each level, in the summary's order.
 * @typedef {object} Comparison
 * @property {SummaryRow[]} summary
 * @property {{ isolation: string, scenarios: string[], outcomes: { outcome: string, probabilities: (string | null)[], percents: (string | null)[], only_one: boolean, not_reached_in_explored_part?: number[] }[] }[]} side_by_side
 * @property {ComparedRun[]} runs
 */

/**
 * A run of a comparison, which always names its level.
 * @typedef {ExplorerAnswer & { isolation: string }} ComparedRun
 */

/**
 * quorvel's tally, counted by the stepping program (quorvel-step --tally).
 * @typedef {object} TallyReport
 * @property {number} seed
 * @property {number} runs
 * @property {{ text: string, listing: string, count: number, deadlock: boolean, database: [string, number][] }[]} outcomes
 * @property {string | null} error          the runtime error that ended the runs
 */

/**
 * An edge of a graph of the schedule theory, between transactions by index.
 * @typedef {object} TheoryEdge
 * @property {number} from
 * @property {number} to
 * @property {string} variable
 * @property {'ww' | 'wr' | 'rw'} kind
 * @property {number} from_step             the steps, from 1, of the two operations
 * @property {number} to_step
 * @property {boolean} [in_cycle]
 * @property {{ writer: number | null, intermediate: boolean } | null} [read]  a dependency's version read (wr, rw)
 * @property {string} [versions]            a dependency's versions, in words
 * @property {string} [why]                 why a conflict is no dependency
 */

/**
 * A schedule's theory, as the stepping program judges it.
 * @typedef {object} StepTheory
 * @property {string[]} committed            in commit order
 * @property {TheoryEdge[]} conflict_graph
 * @property {TheoryEdge[]} dependencies  the direct serialization graph of the installed versions
 * @property {boolean} graphs_agree        every edge of conflict_graph is a dependency
 * @property {TheoryEdge[]} conflicts_without_dependency
 * @property {boolean} conflict_serializable
 * @property {string[] | null} cycle
 * @property {string[][]} serial_orders
 * @property {boolean} serial_orders_complete
 * @property {boolean | null} view_serializable  null: not checked
 * @property {{ name: string, plain: string, steps: number[], sentence: string, dependency_cycle: number[] | null }[]} phenomena
 */

/**
 * What happened in a step, in order.
 * @typedef {object} StepEvent
 * @property {'read' | 'write' | 'assign' | 'lock' | 'unlock' | 'block' | 'wake' | 'finish' | 'buffer' | 'abort'} kind
 * @property {number} transaction
 * @property {string} [variable]
 * @property {number} [value]
 * @property {string} [type]                 a lock's type: "shared", "exclusive"
 * @property {string} [before]               the type held before a lock, "none" for a new one
 * @property {string} [local]                an assignment's local
 * @property {number | null} [writer]        the transaction whose write a read read, null for the initial value
 * @property {string} [reason]               why an abort
 * @property {number | null} [other]         the other transaction of an abort
 * @property {number} [retry]                 an abort's attempt: the retries its transaction had taken
 */

/**
 * A state of a run: the database, the lock table, the transactions.
 * @typedef {object} StepState
 * @property {[string, number][]} database
 * @property {{ variable: string, holder: string, type: string }[]} locks
 * @property {{ state: string, next: string | null, waiting_for: string | null, aborted?: boolean, retries?: number, snapshot?: [string, number][] | null, buffered?: [string, number][], locks?: { variable: string, type: string }[] }[]} transactions
 * @property {number[]} runnable            the transactions that can move, by index
 */

/**
 * One step of a run.
 * @typedef {object} Step
 * @property {number} transaction
 * @property {string} instruction
 * @property {number} line
 * @property {string} op                     assign, read, write, lock_exclusive, lock_shared, unlock, finish
 * @property {string | null} [variable]
 * @property {number | null} [value]
 * @property {boolean} blocked
 * @property {string} [error]                a runtime error, which ends the run
 * @property {string} trace
 * @property {StepState} state              after the step
 * @property {{ kind: string, variable: string | null, local: string | null, line: number | null }} parts
 * @property {StepEvent[]} events
 * @property {number} [graph_edges]
 * @property {boolean} [graph_cycle]
 */

/**
 * The stepping program's report of one run (quorvel-step --seed/--run or --schedule).
 * @typedef {object} StepReport
 * @property {string} [isolation]
 * @property {string[]} transactions
 * @property {StepState} start
 * @property {Step[]} steps
 * @property {'finished' | 'deadlock' | 'open' | 'error'} end
 * @property {string} [rejected]            why a name of the schedule could not move
 * @property {string} [error]
 * @property {{ waiter: number, variable: string, holders: number[] }[]} wait_for  at a deadlock, each blocked transaction's wait
 * @property {[string, number][]} [outcome]
 * @property {TheoryEdge[] | null} [growing_graph]  null at the levels that order conflicts by version
 * @property {StepTheory | null} theory      null after a runtime error
 */

/**
 * The check's results file (quorvel-explore --check-json -).
 * @typedef {object} CheckResults
 * @property {number} score
 * @property {number} max_score
 * @property {{ name: string, status: 'passed' | 'failed', score: number, max_score: number, output: string, witnesses?: { title: string, isolation: string, schedule: string[] }[] }[]} tests
 */
