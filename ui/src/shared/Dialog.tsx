import { useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { useLayer, type LayerOptions } from './focusTrap';

export interface ModalPanelProps {
  /** The accessible name; or `labelledBy`, the id of the element that gives it. */
  label?: string;
  labelledBy?: string;
  describedBy?: string;
  /** What Escape and a click on the backdrop do: the panel's Cancel. Null: neither does anything. */
  onClose: (() => void) | null;
  role?: 'dialog' | 'alertdialog';
  /** Shown while true; a panel that stays mounted while closed passes false. */
  open?: boolean;
  className?: string;
  layerClassName?: string;
  backdropClassName?: string;
  initialFocus?: LayerOptions['initialFocus'];
  backdropTestId?: string;
  children: ReactNode;
}

/**
 * A modal panel over a dimmed backdrop, as a layer of the window: the focus
 * enters it, stays inside while it is the top layer, and returns to the control
 * that opened it; Escape does what `onClose` does.
 */
export function ModalPanel({
  label,
  labelledBy,
  describedBy,
  onClose,
  role = 'dialog',
  open = true,
  className = 'dialog-panel',
  layerClassName = 'dialog-layer',
  backdropClassName = '',
  initialFocus,
  backdropTestId,
  children,
}: ModalPanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  useLayer(panel, open, { onEscape: onClose, initialFocus });
  if (!open) return null;
  return (
    <div className={layerClassName}>
      <div className={`backdrop ${backdropClassName}`.trim()} role="presentation" onClick={onClose ?? undefined} data-testid={backdropTestId} />
      <div
        ref={panel}
        tabIndex={-1}
        className={className}
        role={role}
        aria-modal="true"
        aria-label={label}
        aria-labelledby={labelledBy}
        aria-describedby={describedBy}
      >
        {children}
      </div>
    </div>
  );
}

export interface DialogProps {
  title: ReactNode;
  label: string;
  onClose: () => void;
  className?: string;
  backdropClassName?: string;
  /** The close button's accessible name and tooltip, where closing means more than "Close". */
  closeLabel?: string;
  closeTitle?: string;
  children: ReactNode;
}

/** A modal panel with its title and a close button. */
export function Dialog({ title, label, onClose, className = 'dialog-narrow', backdropClassName = '', closeLabel = 'Close', closeTitle, children }: DialogProps) {
  return (
    <ModalPanel label={label} onClose={onClose} className={`dialog-panel ${className}`} backdropClassName={backdropClassName}>
      <div className="dialog-head">
        <h2 className="dialog-title">{title}</h2>
        <button type="button" className="icon-plain" aria-label={closeLabel} title={closeTitle} onClick={onClose}>
          <X size={18} aria-hidden />
        </button>
      </div>
      {children}
    </ModalPanel>
  );
}

/** "Cancel" and the confirming button at the foot of a dialog. */
export function DialogActions({
  cancelLabel = 'Cancel',
  onCancel,
  confirm,
}: {
  cancelLabel?: string;
  onCancel: () => void;
  confirm: ReactNode;
}) {
  return (
    <div className="dialog-actions">
      <button type="button" className="btn btn-secondary" onClick={onCancel}>
        {cancelLabel}
      </button>
      {confirm}
    </div>
  );
}
