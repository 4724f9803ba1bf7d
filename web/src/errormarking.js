// The mark of a syntax error's line in an editor of a scenario: a dot in the gutter and the
// line's colour, from the line that the program's message names (that of the missing token).
// The two editors, the scenario's and the second design's, mark their errors alike.
import { StateEffect, StateField, RangeSet } from '@codemirror/state';
import { EditorView, Decoration, gutter, GutterMarker } from '@codemirror/view';
import { errorLine as lineOfError } from './errorline.js';

// The line to mark, or null to clear the mark.
export const markError = StateEffect.define();
class ErrorMarker extends GutterMarker { toDOM() { const s = document.createElement('span'); s.textContent = '●'; s.className = 'error-dot'; return s; } }
const errorLine = StateField.define({
  create: () => Decoration.none,
  update(marks, tr) {
    for (const effect of tr.effects) {
      if (effect.is(markError)) {
        if (effect.value === null) return Decoration.none;
        const line = tr.state.doc.line(Math.min(Math.max(effect.value, 1), tr.state.doc.lines));
        return Decoration.set([Decoration.line({ class: 'cm-error-line' }).range(line.from)]);
      }
    }
    return tr.docChanged ? Decoration.none : marks.map(tr.changes);
  },
  provide: (field) => EditorView.decorations.from(field),
});
const errorGutter = gutter({
  class: 'cm-error-gutter',
  markers: (view) => {
    const ranges = [];
    view.state.field(errorLine).between(0, view.state.doc.length, (from) => { ranges.push(new ErrorMarker().range(from)); });
    return RangeSet.of(ranges);
  },
});

// The line of a syntax error in stderrText (that of the missing token), marked and scrolled
// into view; no error, no mark.
export function markErrorIn(view, stderrText) {
  const number = lineOfError(stderrText, view.state.doc.toString());
  view.dispatch({ effects: markError.of(number) });
  if (number !== null) {
    const line = view.state.doc.line(Math.min(Math.max(number, 1), view.state.doc.lines));
    view.dispatch({ effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
  }
}

// The extensions that mark a syntax error's line, for any editor of a scenario.
export const errorMarking = () => [errorGutter, errorLine];

