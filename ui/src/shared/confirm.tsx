import { useCallback, useEffect, useRef, useState } from 'react';
import { ModalPanel } from './Dialog';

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

  // Focus moves once per request, not on every render of the host.
  useEffect(() => {
    if (isOpen) (focusCancel ? cancelRef : confirmRef).current?.focus();
  }, [isOpen, focusCancel, title, message]);

  return (
    <ModalPanel
      open={isOpen}
      role="alertdialog"
      labelledBy="confirm-dialog-title"
      describedBy="confirm-dialog-message"
      onClose={onCancel}
      layerClassName="confirm-layer"
      className="confirm-panel"
      backdropTestId="confirm-backdrop"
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
        <button ref={confirmRef} type="button" className={variant === 'danger' ? 'btn btn-danger' : 'btn btn-primary'} onClick={onConfirm}>
          {confirmLabel}
        </button>
      </div>
    </ModalPanel>
  );
}
