// The line of a syntax error to mark in the editor. quorvel names the line of the token it got;
// when it expected another token there ("Expected ; but got identifier") and what it got opens
// its line, the missing token belongs at the end of the line of the token before it.

const KEYWORDS = new Map([['transaction', 'Transaction'], ['trans', 'Transaction'], ['read', 'Read'], ['write', 'Write'],
  ['done', 'DONE'], ['go', 'DONE'], ['lock', 'LOCK'], ['readlock', 'ReadLock'], ['writelock', 'WriteLock'], ['unlock', 'Unlock']]);

// The tokens of a text as the scanner reads them, each as its name in syntax errors and its
// line, up to the first "done" or "go" (nothing after it is read). The end of the text is
// the token DONE, on the line after the last newline.
export function tokenLines(text) {
  const tokens = [];
  let line = 1;
  let at = 0;
  while (at < text.length) {
    const c = text[at];
    if (c === '\n') { line++; at++; continue; }
    if (/\s/.test(c)) { at++; continue; }
    if (text.startsWith('/*', at)) {
      const end = text.indexOf('*/', at + 2);
      const comment = text.slice(at, end < 0 ? text.length : end + 2);
      line += comment.split('\n').length - 1;
      at += comment.length;
      continue;
    }
    const word = /^[A-Za-z_][A-Za-z0-9_]*|^[0-9]+/.exec(text.slice(at, at + 128));
    const name = !word ? c : /^[0-9]/.test(word[0]) ? 'number' : KEYWORDS.get(word[0].toLowerCase()) || 'identifier';
    tokens.push({ name, line });
    if (name === 'DONE') return tokens;
    at += word ? word[0].length : 1;
  }
  tokens.push({ name: 'DONE', line });
  return tokens;
}

// The line to mark for a message of standard error, or null when it names none.
export function errorLine(stderrText, text) {
  const match = / on line (\d+)(\. Expected \S+ but got (.+?)\s*$)?/m.exec(stderrText);
  if (!match) return null;
  const line = Number(match[1]);
  if (!match[2]) return line;
  const tokens = tokenLines(text);
  const got = match[3] === 'something strange' ? null : match[3];
  const onLine = tokens.map((t, i) => [t, i]).filter(([t]) => t.line === line && (got === null || t.name === got));
  // Only a token that is surely the one got: the one such token on its line, and its line's first.
  if (onLine.length !== 1) return line;
  const [, index] = onLine[0];
  if (index === 0 || tokens[index - 1].line === line) return line;
  return tokens[index - 1].line;
}
