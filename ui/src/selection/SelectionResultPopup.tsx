// The answer of Rephrase or Explain beside the selection, in the editors' tooltip layer.
import { useEffect, useInsertionEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { Check, Copy, Loader2, X } from 'lucide-react';
import { getCmPortalRoot } from '../shared/cmPortal';
import { useCopied } from '../shared/useCopied';
import { placePopup, type AnchorRect, type Placement } from './placement';
import { ACTION_WORD, LOADING_TITLE, type SelectionAction } from './prompts';

export const INSTRUCTION_PLACEHOLDER = "Optional: how should it be rephrased? (e.g., 'more formal', 'shorter')";

/** Where a Rephrase or Explain of a selection stands, as its popup shows it. */
export interface SelectionActionState {
  isLoading: boolean;
  result: string | null;
  action: SelectionAction | null;
  originalText: string;
  selectionRange: { from: number; to: number } | null;
  error: string | null;
  activeEditorId: string | null;
  awaitingInstructions: boolean;
  anchorRect: AnchorRect | null;
}

export interface SelectionResultPopupProps {
  state: SelectionActionState;
  onRephrase: (instruction: string) => void;
  onReplace: () => void;
  onDismiss: () => void;
}

export function SelectionResultPopup({ state, onRephrase, onReplace, onDismiss }: SelectionResultPopupProps) {
  const shown = state.action !== null && (state.isLoading || state.awaitingInstructions || state.result !== null || state.error !== null);
  if (!shown) return null;
  return createPortal(<Popup state={state} onRephrase={onRephrase} onReplace={onReplace} onDismiss={onDismiss} />, getCmPortalRoot());
}

function Popup({ state, onRephrase, onReplace, onDismiss }: SelectionResultPopupProps) {
  const action = state.action!;
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Placement | null>(null);
  const [instruction, setInstruction] = useState('');
  const instructionField = useRef<HTMLInputElement>(null);
  const { copied, copy } = useCopied();
  const dismiss = useRef(onDismiss);
  useInsertionEffect(() => {
    dismiss.current = onDismiss;
  });

  useLayoutEffect(() => {
    const measure = () => {
      const el = box.current;
      const anchor = state.anchorRect;
      if (!el || !anchor) return;
      setPlace(placePopup(anchor, { width: el.offsetWidth, height: el.scrollHeight }, { width: window.innerWidth, height: window.innerHeight }));
    };
    measure();
    window.addEventListener('resize', measure);
    return () => window.removeEventListener('resize', measure);
  }, [state.anchorRect, state.isLoading, state.result, state.error, state.awaitingInstructions]);

  // The popup is drawn hidden until it is placed, and a hidden field takes no
  // focus: focus it once it shows, so typing never lands on the selection.
  const placed = place !== null;
  useEffect(() => {
    if (placed && state.awaitingInstructions) instructionField.current?.focus();
  }, [placed, state.awaitingInstructions]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        dismiss.current();
      }
    };
    const onDown = (e: MouseEvent) => {
      const target = e.target as Element;
      // The toolbar counts as part of the layer wherever its editor draws it.
      if (!getCmPortalRoot().contains(target) && !target.closest?.('.ov-selection-tooltip')) dismiss.current();
    };
    window.addEventListener('keydown', onKey, true);
    document.addEventListener('mousedown', onDown, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      document.removeEventListener('mousedown', onDown, true);
    };
  }, []);

  const word = ACTION_WORD[action];
  const title = state.isLoading ? LOADING_TITLE[action] : `${word} Result`;
  const style = place
    ? { top: place.top, left: place.left, maxHeight: place.maxHeight }
    : { top: state.anchorRect?.bottom ?? 0, left: state.anchorRect?.left ?? 0, visibility: 'hidden' as const };
  return (
    <div ref={box} className="ov-selection-popup" role="dialog" aria-label={`${word} result`} style={style}>
      <div className="ov-selection-popup-head">
        <span className="ov-selection-popup-title">
          {state.isLoading && <Loader2 size={14} className="spin" aria-hidden />} {title}
        </span>
        <button type="button" className="icon-plain" aria-label="Dismiss" title="Dismiss" onClick={onDismiss}>
          <X size={14} aria-hidden />
        </button>
      </div>
      {state.awaitingInstructions && (
        <div className="ov-selection-popup-row">
          <input
            ref={instructionField}
            className="form-input"
            aria-label="Rephrase instruction"
            placeholder={INSTRUCTION_PLACEHOLDER}
            value={instruction}
            onChange={(e) => setInstruction(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                onRephrase(instruction);
              }
            }}
          />
          <button type="button" className="btn btn-primary btn-small" onClick={() => onRephrase(instruction)}>
            Rephrase
          </button>
        </div>
      )}
      {state.isLoading && state.result === null && <p className="ov-selection-popup-faint">Waiting for response…</p>}
      {state.error && (
        <p className="ov-selection-popup-error" role="alert">
          {state.error}
        </p>
      )}
      {state.result !== null && (
        <>
          {/* The text may scroll: it takes the focus so that the keys can scroll it. */}
          {/* eslint-disable-next-line jsx-a11y/no-noninteractive-tabindex */}
          <div className="ov-selection-popup-result" tabIndex={0} aria-label={`${word} text`}>
            {state.result}
          </div>
          <div className="ov-selection-popup-row">
            {action === 'rephrase' && (
              <button type="button" className="btn btn-primary btn-small" onClick={onReplace}>
                Replace Selection
              </button>
            )}
            <button type="button" className="btn btn-secondary btn-small" onClick={() => state.result !== null && void copy(state.result)}>
              {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />} {copied ? 'Copied' : 'Copy'}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
