// The editor view: the scenario text with its syntax colours, the line of a syntax error marked,
// block comments that fold, the examples menu and the example's description.
import { EditorState, StateEffect, StateField } from '@codemirror/state';
import { EditorView, Decoration, keymap, lineNumbers, highlightActiveLine } from '@codemirror/view';
import { defaultKeymap, history, historyKeymap } from '@codemirror/commands';
import { foldService, codeFolding, foldGutter, foldKeymap, foldEffect } from '@codemirror/language';
import { scenarioLanguage } from '../language.js';
import { NEW_FILE } from '../state.js';
import { errorMarking, markErrorIn, markError } from '../errormarking.js';

/* global QUORVEL_EXAMPLES */
const $ = (id) => document.getElementById(id);
// The example a first visit opens on: two transactions, one anomaly, three outcomes.
export const FIRST_EXAMPLE = 'transfer_audit.scn';

// The line of the step shown in the Schedule tab, while its picture is of the text here.
const markStep = StateEffect.define();
const stepLine = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const effect of tr.effects) {
      if (effect.is(markStep)) {
        if (effect.value === null || effect.value > tr.state.doc.lines) return Decoration.none;
        return Decoration.set([Decoration.line({ class: 'cm-step-line' }).range(tr.state.doc.line(effect.value).from)]);
      }
    }
    return tr.docChanged ? Decoration.none : marks;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// A block comment folds from the end of its first line to its close.
function commentRange(state, lineStart) {
  const line = state.doc.lineAt(lineStart);
  const open = line.text.indexOf('/*');
  if (open < 0 || line.text.indexOf('*/', open + 2) >= 0) return null;
  const close = state.doc.sliceString(line.to).indexOf('*/');
  return close < 0 ? null : { from: line.to, to: line.to + close + 2 };
}
const commentFolding = foldService.of((state, lineStart) => commentRange(state, lineStart));
const folding = codeFolding({ placeholderText: '… (open)' });

export function createEditorView(ctx, onChange) {
  const view = new EditorView({
    parent: $('editor'),
    state: EditorState.create({
      doc: '',
      extensions: [lineNumbers(), foldGutter(), errorMarking(), stepLine, history(), highlightActiveLine(),
        keymap.of([...defaultKeymap, ...historyKeymap, ...foldKeymap]), scenarioLanguage, commentFolding, folding,
        EditorView.lineWrapping, EditorView.contentAttributes.of({ 'aria-label': 'Scenario', tabindex: '0' }),
        EditorView.updateListener.of((update) => { if (update.docChanged) { markEdited(); onChange(); } })],
    }),
  });

  function setText(text, { foldOpeningComment = false } = {}) {
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text }, effects: markError.of(null) });
    const start = /^\s*/.exec(text)[0].length;
    const range = foldOpeningComment && text.startsWith('/*', start) ? commentRange(view.state, start) : null;
    if (range) view.dispatch({ effects: foldEffect.of(range) });
  }

  let about = '';
  function describe(summary, description) {
    about = summary;
    $('summary').textContent = summary;
    $('description').textContent = description;
    $('about').hidden = description === '';
  }
  // The description is of the example as it was written: once its text is changed, say so.
  function markEdited() {
    const example = QUORVEL_EXAMPLES.find((e) => e.file === ctx.state.fileName);
    const edited = Boolean(example) && view.state.doc.toString() !== example.text;
    $('summary').textContent = edited ? `${about} (you changed its text)` : about;
  }

  for (const example of QUORVEL_EXAMPLES) {
    const option = document.createElement('option');
    option.value = example.file;
    option.textContent = example.file.replace(/\.scn$/, '');
    option.title = example.comment.split('\n')[0];
    $('examples').append(option);
  }

  function loadExample(file) {
    const example = QUORVEL_EXAMPLES.find((e) => e.file === file);
    if (!example) {
      // The text stays: the student goes on with it as a scenario of their own.
      ctx.state.fileName = NEW_FILE;
      describe('Your own scenario', '');
    } else {
      $('examples').value = file;
      ctx.state.fileName = example.file;
      setText(example.text, { foldOpeningComment: true });
      describe(`About this example: ${example.comment.split('\n')[0] || example.file}`, example.comment);
    }
    ctx.reset();
  }
  $('examples').addEventListener('change', () => loadExample($('examples').value));

  return {
    text: () => view.state.doc.toString(),
    setText,
    describe,
    loadExample,
    markErrorFrom: (stderrText) => markErrorIn(view, stderrText),
    // The line of the step being shown (null: none), scrolled into view.
    markStepLine(number) {
      if (number === null && view.state.field(stepLine).size === 0) return;
      view.dispatch({ effects: markStep.of(number) });
      if (number !== null && number <= view.state.doc.lines) view.dispatch({ effects: EditorView.scrollIntoView(view.state.doc.line(number).from, { y: 'nearest' }) });
    },
  };
}
