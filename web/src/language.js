// The scenario language for the editor: keywords in any letter case (the classes of the Vim
// grammar, gathered at build time), block comments over many lines, and everything after
// "done" or "go" shown as ignored, since the program never reads it.
import { StreamLanguage, HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import { tags } from '@lezer/highlight';

/* global QUORVEL_KEYWORDS */
const classOf = new Map();
for (const [name, words] of Object.entries(QUORVEL_KEYWORDS)) {
  for (const word of words) classOf.set(word.toLowerCase(), name);
}

const tokenOfClass = { Transaction: 'keyword', Access: 'operatorKeyword', Lock: 'controlKeyword', End: 'meta' };

const scenario = StreamLanguage.define({
  name: 'quorvel',
  startState: () => ({ inComment: false, ended: false, afterTransaction: false }),
  copyState: (s) => ({ ...s }),
  token(stream, state) {
    if (state.ended) { stream.skipToEnd(); return 'comment'; }
    if (state.inComment) {
      if (stream.match(/^.*?\*\//)) state.inComment = false;
      else stream.skipToEnd();
      return 'comment';
    }
    if (stream.eatSpace()) return null;
    if (stream.match('/*')) { state.inComment = true; return 'comment'; }
    if (stream.match(/^[0-9]+/)) return 'number';
    const word = stream.match(/^[A-Za-z_][A-Za-z0-9_]*/);
    if (word) {
      const kind = classOf.get(word[0].toLowerCase());
      const wasHeader = state.afterTransaction;
      state.afterTransaction = kind === 'Transaction';
      if (kind === 'End') state.ended = true;
      if (kind) return tokenOfClass[kind];
      return wasHeader ? 'variableName.definition' : 'variableName';
    }
    state.afterTransaction = false;
    const c = stream.next();
    if ('+-*/%='.includes(c)) return 'operator';
    if (';(){}'.includes(c)) return 'punctuation';
    return 'invalid';
  },
  languageData: { commentTokens: { block: { open: '/*', close: '*/' } } },
});

const colours = HighlightStyle.define([
  { tag: tags.keyword, color: '#7b2d8b', fontWeight: 'bold' },
  { tag: tags.operatorKeyword, color: '#0b5fa5', fontWeight: 'bold' },
  { tag: tags.controlKeyword, color: '#b3461b', fontWeight: 'bold' },
  { tag: tags.meta, color: '#b3461b', fontStyle: 'italic' },
  { tag: tags.comment, color: '#6a737d', fontStyle: 'italic' },
  { tag: tags.number, color: '#116329' },
  { tag: tags.definition(tags.variableName), color: '#8a4b08', fontWeight: 'bold' },
  { tag: tags.operator, color: '#444' },
  { tag: tags.invalid, color: '#fff', backgroundColor: '#c0392b' },
]);

export const scenarioLanguage = [scenario, syntaxHighlighting(colours)];
