// "Attach PDF & OCR": a PDF read into text, after a warning in protected mode.
import { useEffect, useInsertionEffect, useRef } from 'react';
import './recording.css';
import { FileText, Loader2 } from 'lucide-react';
import { isProtected } from '../privacy/guard';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import type { ActiveProfile } from '../shared/modelProfile';
import { useDocumentOcr, type OcrResult } from './useDocumentOcr';

export interface PdfOcrButtonProps {
  onResult: (result: OcrResult) => void;
  activeProfile: () => ActiveProfile | null;
  disabled?: boolean;
  variant?: 'slate' | 'amber' | 'blue';
  compact?: boolean;
  onError?: (message: string) => void;
  className?: string;
}

export const PDF_SEND_TITLE = 'Send this PDF to the AI provider?';
export const PDF_SEND_MESSAGE =
  'The whole PDF is sent un-anonymised to the configured AI provider — a binary file cannot be pseudonymised like text. Letters from third parties often contain names, dates of birth and BSN. Continue only if that is acceptable for this document.';

export function PdfOcrButton({
  onResult,
  activeProfile,
  disabled = false,
  variant = 'slate',
  compact = false,
  onError,
  className = '',
}: PdfOcrButtonProps) {
  const { pickAndOcr, loading, error } = useDocumentOcr(activeProfile);
  const { confirm, dialogProps } = useConfirm();

  const run = async () => {
    // The whole file leaves as it is: asked first in a protected vault.
    const sendAllowed = !isProtected() || (await confirm({ title: PDF_SEND_TITLE, message: PDF_SEND_MESSAGE, confirmLabel: 'Choose PDF & send' }));
    if (!sendAllowed) return;
    try {
      const result = await pickAndOcr(sendAllowed);
      if (result) onResult(result);
    } catch (e) {
      onError?.(String((e as { message?: unknown })?.message ?? e));
    }
  };

  const errorSink = useRef(onError);
  useInsertionEffect(() => {
    errorSink.current = onError;
  });
  useEffect(() => {
    if (error) errorSink.current?.(error);
  }, [error]);
  const shownError = error && !onError ? error : '';
  return (
    <div className={`pdf-ocr ${className}`.trim()}>
      <button
        type="button"
        className={`btn btn-secondary pdf-ocr-${variant}`}
        onClick={() => void run()}
        disabled={disabled || loading}
        title="Attach a PDF and OCR it into the text (PDF only, incl. scanned; review before saving)"
      >
        {loading ? <Loader2 size={14} className="spin" aria-hidden /> : <FileText size={14} aria-hidden />}
        {loading ? 'Reading PDF…' : compact ? 'PDF OCR' : 'Attach PDF & OCR'}
      </button>
      {!compact && <p className="pdf-ocr-hint">PDF only (incl. scanned). The text is transcribed by AI — review it before saving.</p>}
      {shownError && (
        <div className="pdf-ocr-error" role="alert">
          {shownError}
        </div>
      )}
      <ConfirmDialog {...dialogProps} />
    </div>
  );
}
