// The selection toolbar of an editor: "Rephrase" and "Explain" above a
// selection of at least three characters.
import { StateField, type EditorState, type Extension } from '@codemirror/state';
import { EditorView, showTooltip, ViewPlugin, type Tooltip } from '@codemirror/view';
import type { AnchorRect } from './placement';
import { ACTION_WORD, type SelectionAction } from './prompts';

export const MIN_SELECTION_CHARS = 3;

export interface SelectionStart {
  action: SelectionAction;
  text: string;
  editorId: string;
  from: number;
  to: number;
  rect: AnchorRect;
}

/** Whether a range holds at least three characters (not UTF-16 units). */
export function longEnough(state: EditorState, from: number, to: number): boolean {
  const units = to - from;
  if (units >= MIN_SELECTION_CHARS * 2) return true;
  if (units < MIN_SELECTION_CHARS) return false;
  return Array.from(state.sliceDoc(from, to)).length >= MIN_SELECTION_CHARS;
}

/** The box around the selection's two ends, or the editor's visible area when neither can be placed. */
export function selectionRect(view: EditorView, from: number, to: number): AnchorRect {
  const ends = [view.coordsAtPos(from), view.coordsAtPos(to)].filter((c) => c !== null);
  if (ends.length === 0) {
    const r = view.scrollDOM.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
  }
  return {
    left: Math.min(...ends.map((c) => c.left)),
    top: Math.min(...ends.map((c) => c.top)),
    right: Math.max(...ends.map((c) => c.right)),
    bottom: Math.max(...ends.map((c) => c.bottom)),
  };
}

function toolbarDom(view: EditorView, editorId: string, onAction: (start: SelectionStart) => void): HTMLElement {
  const dom = document.createElement('div');
  dom.className = 'ov-selection-tooltip';
  dom.setAttribute('role', 'toolbar');
  dom.setAttribute('aria-label', 'Selection actions');
  for (const action of ['rephrase', 'explain'] as const) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = ACTION_WORD[action];
    // The press must not reach the editor, or the selection would collapse.
    button.addEventListener('mousedown', (e) => e.preventDefault());
    button.addEventListener('click', (e) => {
      e.preventDefault();
      const { from, to } = view.state.selection.main;
      if (!longEnough(view.state, from, to)) return;
      onAction({ action, text: view.state.sliceDoc(from, to), editorId, from, to, rect: selectionRect(view, from, to) });
    });
    dom.appendChild(button);
  }
  return dom;
}

/**
 * The toolbar as an editor extension; `onView` learns of the editor's view when
 * it is made and when it goes, so a result can be put back into it.
 */
export function selectionToolbar(
  editorId: string,
  onAction: (start: SelectionStart) => void,
  onView?: (view: EditorView, alive: boolean) => void,
): Extension {
  const tooltipOf = (state: EditorState): Tooltip | null => {
    const { from, to } = state.selection.main;
    if (!longEnough(state, from, to)) return null;
    return {
      pos: from,
      above: true,
      strictSide: true,
      arrow: false,
      create: (view) => ({ dom: toolbarDom(view, editorId, onAction) }),
    };
  };
  const field = StateField.define<Tooltip | null>({
    create: tooltipOf,
    update(value, tr) {
      if (!tr.docChanged && !tr.selection) return value;
      const next = tooltipOf(tr.state);
      // The same place keeps the same toolbar, so it does not flicker while the selection grows.
      if (next && value && next.pos === value.pos) return value;
      return next;
    },
    provide: (f) => showTooltip.from(f),
  });
  const registry = ViewPlugin.define((view) => {
    onView?.(view, true);
    return { destroy: () => onView?.(view, false) };
  });
  return [field, registry];
}

/** Scrolls the editor to a position and gives it the focus. */
export function revealAt(view: EditorView, pos: number, center = false): void {
  const at = Math.min(pos, view.state.doc.length);
  view.dispatch({ effects: EditorView.scrollIntoView(at, center ? { y: 'center' } : {}) });
  view.focus();
}

/** Puts the text in place of the editor's main selection, when it holds any, then shows its start. */
export function replaceMainSelection(view: EditorView, text: string): void {
  const { from, to } = view.state.selection.main;
  if (from !== to) {
    view.dispatch({ changes: { from, to, insert: text }, selection: { anchor: from, head: from + text.length }, userEvent: 'input.replace' });
  }
  revealAt(view, from, true);
}
