import { useState, type KeyboardEvent } from 'react';
import { LoaderCircle, Trash2 } from 'lucide-react';
import { errorText } from '../shared/errorText';
import type { TrackingData } from './useTrackingData';
import type { Notify } from './types';

/** Deletes one entry, with a spinner while the call runs; a failure becomes an "error" notice. */
export function DeleteEntryButton({ entryId, title, tracking, onNotify }: { entryId: string; title: string; tracking: TrackingData; onNotify: Notify }) {
  const [busy, setBusy] = useState(false);
  return (
    <button
      type="button"
      className="icon-plain"
      title={title}
      aria-label={title}
      disabled={busy}
      onClick={async () => {
        setBusy(true);
        try {
          await tracking.deleteEntry(entryId);
        } catch (e) {
          onNotify(errorText(e), 'error');
        } finally {
          setBusy(false);
        }
      }}
    >
      {busy ? <LoaderCircle size={15} className="spin" aria-hidden /> : <Trash2 size={15} aria-hidden />}
    </button>
  );
}

/** A key handler that runs `action` on Enter instead of submitting. */
export const onEnter = (action: () => unknown) => (e: KeyboardEvent) => {
  if (e.key !== 'Enter') return;
  e.preventDefault();
  void action();
};
