import { useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { useFocusTrap } from './focusTrap';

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

/**
 * A modal panel over a dimmed backdrop, with its title and a close button. Escape closes it unless a
 * control inside took the key; the focus stays inside while it is open.
 */
export function Dialog({ title, label, onClose, className = 'dialog-narrow', backdropClassName = '', closeLabel = 'Close', closeTitle, children }: DialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  const trap = useFocusTrap(panel);
  return (
    <div className="dialog-layer">
      <div className={`backdrop ${backdropClassName}`.trim()} onClick={onClose} />
      <div
        ref={panel}
        tabIndex={-1}
        className={`dialog-panel ${className}`}
        role="dialog"
        aria-modal="true"
        aria-label={label}
        onKeyDown={(e) => {
          trap(e);
          // Escape closes the innermost dialog only: one opened inside this panel handles its own.
          const inner = (e.target as Element).closest?.('[role="dialog"], [role="alertdialog"]');
          if (e.key === 'Escape' && !e.defaultPrevented && inner === panel.current) {
            e.preventDefault();
            onClose();
          }
        }}
      >
        <div className="dialog-head">
          <h2 className="dialog-title">{title}</h2>
          <button type="button" className="icon-plain" aria-label={closeLabel} title={closeTitle} onClick={onClose}>
            <X size={18} aria-hidden />
          </button>
        </div>
        {children}
      </div>
    </div>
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
