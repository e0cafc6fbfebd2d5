// Rephrase and Explain: one action at a time for the whole window, started
// from any editor's selection toolbar and answered in one popup.
import { useCallback, useEffect, useInsertionEffect, useRef, useState, type ReactNode } from 'react';
import type { Extension } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { askModel, type GuardScope } from '../privacy/guard';
import { generateReportArgs, NO_PROFILE_TEXT, type ActiveProfile } from '../shared/modelProfile';
import { withoutThinking } from '../shared/thinking';
import type { AnchorRect } from './placement';
import { selectionFailure, systemPromptFor, type SelectionAction } from './prompts';
import { SelectionResultPopup, type SelectionActionState } from './SelectionResultPopup';
import type { SelectionStart } from './toolbar';
import './selection.css';

export const IDLE: SelectionActionState = {
  isLoading: false,
  result: null,
  action: null,
  originalText: '',
  selectionRange: null,
  error: null,
  activeEditorId: null,
  awaitingInstructions: false,
  anchorRect: null,
};

export interface SelectionDeps {
  /** The active model profile when an action is sent. */
  activeProfile: () => ActiveProfile | null;
  /** Whom the selection may name (see `selectionScope`): their names leave as codes. */
  guardScope: () => GuardScope;
}

export interface SelectionActions {
  state: SelectionActionState;
  run: (action: SelectionAction, text: string, editorId: string, from: number, to: number, rect: AnchorRect) => void;
  executeRephrase: (instruction: string) => void;
  clear: () => void;
  replaceSelection: () => void;
  /** The toolbar of one editor; the same array for the same id. */
  selectionExtensionFor: (editorId: string) => Extension[];
  /** The result popup, drawn into the editors' tooltip layer. */
  popup: ReactNode;
}

type Toolbar = typeof import('./toolbar');
const NONE: Extension[] = [];

export function useSelectionActions(deps: SelectionDeps): SelectionActions {
  // The editor's code loads with the first editor, not with the page: the toolbar joins then.
  const [toolbar, setToolbar] = useState<Toolbar | null>(null);
  useEffect(() => {
    let live = true;
    import('./toolbar').then(
      (m) => live && setToolbar(m),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const toolbarRef = useRef(toolbar);
  useInsertionEffect(() => {
    toolbarRef.current = toolbar;
  });
  const [state, setState] = useState<SelectionActionState>(IDLE);
  const current = useRef(state);
  current.current = state;
  const depsRef = useRef(deps);
  useInsertionEffect(() => {
    depsRef.current = deps;
  });
  // Each send and each clear takes a new number; an answer for an older one is dropped.
  const seq = useRef(0);
  const views = useRef(new Map<string, EditorView>());
  const extensions = useRef(new Map<string, Extension[]>());
  useEffect(() => () => void (seq.current += 1), []);

  const send = useCallback(async (action: SelectionAction, text: string, instruction: string) => {
    const mine = ++seq.current;
    try {
      const profile = depsRef.current.activeProfile();
      if (!profile) throw new Error(NO_PROFILE_TEXT);
      const args = generateReportArgs(profile, systemPromptFor(action, instruction), text);
      const answer = await askModel(depsRef.current.guardScope(), args);
      if (mine !== seq.current) return;
      const result = withoutThinking(answer);
      setState((s) => ({ ...s, result, isLoading: false, awaitingInstructions: false }));
    } catch (e) {
      if (mine !== seq.current) return;
      setState((s) => ({ ...s, error: selectionFailure(action, e), isLoading: false, awaitingInstructions: false }));
    }
  }, []);

  const run = useCallback<SelectionActions['run']>(
    (action, text, editorId, from, to, rect) => {
      if (current.current.isLoading) return;
      seq.current += 1;
      const next: SelectionActionState = {
        ...IDLE,
        action,
        originalText: text,
        selectionRange: { from, to },
        activeEditorId: editorId,
        anchorRect: rect,
        awaitingInstructions: action === 'rephrase',
        isLoading: action === 'explain',
      };
      current.current = next;
      setState(next);
      if (action === 'explain') void send('explain', text, '');
    },
    [send],
  );

  const executeRephrase = useCallback(
    (instruction: string) => {
      const s = current.current;
      if (s.action !== 'rephrase' || s.isLoading) return;
      const next = { ...s, isLoading: true, awaitingInstructions: false, error: null, result: null };
      current.current = next;
      setState(next);
      void send('rephrase', s.originalText, instruction);
    },
    [send],
  );

  const reset = useCallback(() => {
    seq.current += 1;
    current.current = IDLE;
    setState(IDLE);
  }, []);

  const clear = useCallback(() => {
    const s = current.current;
    const view = s.activeEditorId ? views.current.get(s.activeEditorId) : undefined;
    if (view && s.selectionRange) toolbarRef.current?.revealAt(view, s.selectionRange.from);
    reset();
  }, [reset]);

  const replaceSelection = useCallback(() => {
    const s = current.current;
    const view = s.activeEditorId ? views.current.get(s.activeEditorId) : undefined;
    if (view && s.result !== null && s.action === 'rephrase') toolbarRef.current?.replaceMainSelection(view, s.result);
    reset();
  }, [reset]);

  const start = useCallback((s: SelectionStart) => run(s.action, s.text, s.editorId, s.from, s.to, s.rect), [run]);
  const selectionExtensionFor = useCallback(
    (editorId: string) => {
      if (!toolbar) return NONE;
      let ext = extensions.current.get(editorId);
      if (!ext) {
        ext = [
          toolbar.selectionToolbar(editorId, start, (view, alive) => {
            if (alive) views.current.set(editorId, view);
            else if (views.current.get(editorId) === view) views.current.delete(editorId);
          }),
        ];
        extensions.current.set(editorId, ext);
      }
      return ext;
    },
    [start, toolbar],
  );

  const popup = <SelectionResultPopup state={state} onRephrase={executeRephrase} onReplace={replaceSelection} onDismiss={clear} />;
  return { state, run, executeRephrase, clear, replaceSelection, selectionExtensionFor, popup };
}
