// The settings on screen, as every view reads them: the runs, the seed, the verbosity and the
// explorer's level.
const $ = (id) => document.getElementById(id);

export const readSettings = () => ({ runs: $('runs').value.trim(), seed: $('seed').value.trim(), verbosity: $('verbosity').value.trim(), isolation: $('isolation').value });
// The console seeds with the clock when no seed is given; the page does the same, but picks the
// seed itself, so that it can show it and draw the same runs again.
export const clockSeed = () => String(Math.floor(Date.now() / 1000) % 2147483648);
