import { useCallback, useEffect, useRef, useState } from 'react';
import { useFocusTrap } from './focusTrap';

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  variant?: 'default' | 'danger';
  focusCancel?: boolean;
}

export interface ConfirmDialogProps extends Partial<ConfirmRequest> {
  isOpen: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function useConfirm() {
  const [request, setRequest] = useState<ConfirmRequest | null>(null);
  const answer = useRef<((ok: boolean) => void) | null>(null);

  const settle = useCallback((ok: boolean) => {
    const resolve = answer.current;
    answer.current = null;
    setRequest(null);
    resolve?.(ok);
  }, []);

  const confirm = useCallback((req: ConfirmRequest) => {
    // Only one confirmation at a time: an open one is answered no.
    answer.current?.(false);
    return new Promise<boolean>((resolve) => {
      answer.current = resolve;
      setRequest(req);
    });
  }, []);

  const onConfirm = useCallback(() => settle(true), [settle]);
  const onCancel = useCallback(() => settle(false), [settle]);
  const dialogProps: ConfirmDialogProps = { ...request, isOpen: request !== null, onConfirm, onCancel };
  return { confirm, dialogProps };
}

export function ConfirmDialog({
  isOpen,
  title = '',
  message = '',
  confirmLabel = 'Confirm',
  cancelLabel = 'Cancel',
  variant = 'default',
  focusCancel = false,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const confirmRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const trap = useFocusTrap(panel, isOpen);
  const cancel = useRef(onCancel);
  cancel.current = onCancel;

  // Focus moves once per request, not on every render of the host.
  useEffect(() => {
    if (isOpen) (focusCancel ? cancelRef : confirmRef).current?.focus();
  }, [isOpen, focusCancel, title, message]);

  useEffect(() => {
    if (!isOpen) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        cancel.current();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [isOpen]);

  if (!isOpen) return null;
  return (
    <div className="confirm-layer">
      <div className="backdrop" onClick={onCancel} data-testid="confirm-backdrop" />
      <div
        ref={panel}
        className="confirm-panel"
        onKeyDown={trap}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
        aria-describedby="confirm-dialog-message"
      >
        <h2 id="confirm-dialog-title" className="dialog-title">
          {title}
        </h2>
        <p id="confirm-dialog-message" className="confirm-message">
          {message}
        </p>
        <div className="dialog-actions">
          <button ref={cancelRef} type="button" className="btn btn-secondary" onClick={onCancel}>
            {cancelLabel}
          </button>
          <button
            ref={confirmRef}
            type="button"
            className={variant === 'danger' ? 'btn btn-danger' : 'btn btn-primary'}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
