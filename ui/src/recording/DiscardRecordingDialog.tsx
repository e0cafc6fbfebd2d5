// Asks before a held take (not yet in the vault) is deleted.
import { useEffect, useRef } from 'react';
import { Loader2 } from 'lucide-react';
import { ModalPanel } from '../shared/Dialog';

export interface DiscardRecordingDialogProps {
  isOpen: boolean;
  isSaving?: boolean;
  canSave: boolean;
  onCancel: () => void;
  onDiscard: () => void;
  onSaveAndDiscard: () => void;
}

export function DiscardRecordingDialog({ isOpen, isSaving = false, canSave, onCancel, onDiscard, onSaveAndDiscard }: DiscardRecordingDialogProps) {
  const saveRef = useRef<HTMLButtonElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (isOpen) (canSave ? saveRef : cancelRef).current?.focus();
  }, [isOpen, canSave]);

  return (
    <ModalPanel
      open={isOpen}
      role="alertdialog"
      labelledBy="discard-recording-title"
      describedBy="discard-recording-message"
      // While the take is being saved, neither Escape nor the backdrop cancels.
      onClose={isSaving ? null : onCancel}
      className="confirm-panel"
      backdropTestId="discard-backdrop"
    >
        <h2 id="discard-recording-title" className="dialog-title">
          Discard recording?
        </h2>
        <p id="discard-recording-message" className="confirm-message">
          This recording has not been saved to the vault. Discarding it deletes the temporary audio file from disk — this
          cannot be undone.
        </p>
        <div className="dialog-actions">
          <button ref={cancelRef} type="button" className="btn btn-secondary" onClick={onCancel} disabled={isSaving}>
            Cancel
          </button>
          <button type="button" className="btn btn-danger" onClick={onDiscard} disabled={isSaving}>
            Discard
          </button>
          {canSave && (
            <button ref={saveRef} type="button" className="btn btn-primary" onClick={onSaveAndDiscard} disabled={isSaving}>
              {isSaving && <Loader2 size={14} className="spin" aria-hidden />}
              {isSaving ? 'Saving…' : 'Save & discard'}
            </button>
          )}
        </div>
    </ModalPanel>
  );
}
