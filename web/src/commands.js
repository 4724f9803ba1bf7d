// The command lines the page gives the programs, every one of them built here, and the words
// of a command as the page shows it. The scenario's file name (or names) follows them, as the
// console has it.
// The page's own bound on a search's states, in the explorer's words (--max-states).
export const PAGE_MAX_STATES = 4000000;
// One thread (a worker has one), and a bound on the states that ends with the explorer's own
// message and a partial answer well before the worker's memory runs out.
export const EXPLORE_LIMITS = ['--threads', '1', '--max-states', String(PAGE_MAX_STATES)];
const EXPLORE_ARGUMENTS = ['--json', ...EXPLORE_LIMITS];
// At the explorer's default level (the listing's, the scenario's own locks) no --isolation: its
// answer stays the one of old.
export const exploreArguments = (isolation, defaultLevel) => (isolation === defaultLevel ? EXPLORE_ARGUMENTS : ['--isolation', isolation, ...EXPLORE_ARGUMENTS]);
export const LEVELS_ARGUMENTS = ['--isolation', 'all', '--json', ...EXPLORE_LIMITS];
export const LIST_LEVELS_ARGUMENTS = ['--list-levels', '--json'];
export const HELP_ARGUMENTS = ['--help'];
// The explorer's progress reports on standard error, where its help (helpText) offers them.
export const progressArguments = (helpText) => (/^\s*--progress\b/m.test(helpText) ? ['--progress'] : []);
// The check on the page: the results file on standard output, within the explorer's page
// limits; the expectations file and the scenario follow --check, as the console has them.
export const checkArguments = (limits) => ['--check-json', '-', ...limits, '--check'];

// quorvel's run as the console takes it: an empty verbosity is 1, the page's own default.
export const runArguments = ({ verbosity, seed, runs }) => ['-v', verbosity || '1', '-s', seed, '-r', runs];
// The tally of the same runs, counted by the stepping program.
export const tallyArguments = (seed, runs) => ['--tally', '--seed', seed, '--runs', runs];
// One of quorvel's runs, stepped.
export const runPictureArguments = (seed, run) => ['--seed', seed, '--run', run];
// The stepping program's arguments for a schedule at a level; the default level is its default.
export const scheduleArguments = (isolation, picks, defaultLevel) => [...(isolation === defaultLevel ? [] : ['--isolation', isolation]), '--schedule', picks.join(' ')];
// An empty schedule at the default level: the stepping program reads the scenario and takes no
// step, so that its message is the scenario's own.
export const READ_ONLY_ARGUMENTS = ['--schedule', ''];

// The console's run of a real database's level, as scripts/record-databases recorded it for the
// page, with the bound on its states that the recording gave it.
export const databaseArguments = (level, maxStates) => ['--database', level.split(':')[0], '--isolation', level, '--max-states', String(maxStates)];

// A command as the page shows it: "quorvel-explore --json … lost_update.scn".
export const commandLine = (program, args, ...fileNames) => [program, ...args, ...fileNames].join(' ');
