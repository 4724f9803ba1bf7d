// What build.mjs defines in the page's bundle: the examples, the keywords of the scenario
// language and the programs this build has.
declare const QUORVEL_EXAMPLES: { file: string, text: string, comment: string }[];
declare const QUORVEL_KEYWORDS: Record<string, string[]>;
declare const QUORVEL_PROGRAMS: string[];
