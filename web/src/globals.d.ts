// What build.mjs defines in the page's bundle: the examples, the keywords of the scenario
// language, the programs this build has and the real databases' recorded answers.
declare const QUORVEL_EXAMPLES: { file: string, text: string, comment: string }[];
declare const QUORVEL_KEYWORDS: Record<string, string[]>;
declare const QUORVEL_PROGRAMS: string[];
declare const QUORVEL_DATABASES: import('./databases.js').Recorded;
