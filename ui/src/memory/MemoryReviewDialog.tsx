// The review of one pending memory proposal: approve it (edited or not), retry a failed one, or skip it.
import { useEffect, useState } from 'react';
import { LoaderCircle } from 'lucide-react';
import { Dialog } from '../shared/Dialog';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import type { MemoryProposal } from './api';
import { memoryPatientName } from './synthesis';
import './memory.css';

export interface MemoryReview {
  patient: string;
  current: string | null;
  proposal: MemoryProposal;
}

export interface MemoryReviewDialogProps {
  review: MemoryReview | null;
  saving: boolean;
  /** Why the last approval failed; shown in the dialog, above its backdrop. */
  error: string | null;
  onApprove: (text: string) => void;
  onSkip: () => void;
  onRetry: () => void;
}

export function MemoryReviewDialog({ review, saving, error: saveError, onApprove, onSkip, onRetry }: MemoryReviewDialogProps) {
  const proposed = review?.proposal.proposed ?? '';
  const [text, setText] = useState(proposed);
  useEffect(() => setText(proposed), [proposed]);
  if (!review) return null;
  const { status, error } = review.proposal;
  const synthesizing = status === 'synthesizing';
  const failed = status === 'failed';
  const previous = review.current ?? '';
  return (
    <Dialog
      title="Review person memory"
      label="Review person memory"
      onClose={onSkip}
      className="mem-dialog"
      closeLabel="Skip"
      closeTitle="Skip (don't update memory)"
    >
      <p className="mem-sub">{memoryPatientName(review.patient)} · AI-proposed — nothing is saved until you approve</p>
      <div className="dialog-scroll">
        {synthesizing && (
          <p className="mem-state" role="status">
            <LoaderCircle size={16} className="spin" aria-hidden /> Still synthesizing this update… you can close this and check back later.
          </p>
        )}
        {failed && (
          <div className="mem-state">
            <p>This memory update failed to synthesize.</p>
            {error && <pre className="mem-pre">{error}</pre>}
            <p>Retry to run it again, or skip to discard it (your existing memory is untouched).</p>
          </div>
        )}
        {!synthesizing && !failed && (
          <>
            <label className="mem-label" htmlFor="mem-proposed">
              Proposed memory (editable)
            </label>
            <div id="mem-proposed">
              <MarkdownEditor
                value={text}
                onChange={setText}
                height="320px"
                placeholder="The synthesized memory will appear here…"
                ariaLabel="Proposed memory (editable)"
              />
            </div>
            {previous.trim() !== '' && (
              <details className="mem-previous">
                <summary>Previous memory (for reference)</summary>
                <pre className="mem-pre">{previous}</pre>
              </details>
            )}
          </>
        )}
      </div>
      {saveError && (
        <p className="mem-error" role="alert">
          {saveError}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={saving} onClick={onSkip}>
          Skip
        </button>
        {failed ? (
          <button type="button" className="btn btn-primary" onClick={onRetry}>
            Retry
          </button>
        ) : (
          <button type="button" className="btn btn-primary" disabled={synthesizing || saving || text.trim() === ''} onClick={() => onApprove(text)}>
            {saving && <LoaderCircle size={14} className="spin" aria-hidden />} Approve &amp; save
          </button>
        )}
      </div>
    </Dialog>
  );
}
