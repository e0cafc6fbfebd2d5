import { useEffect, useState } from 'react';
import { LoaderCircle, X } from 'lucide-react';
import { errorText } from '../shared/errorText';
import { MANUAL_KINDS } from './kinds';
import type { TrackingData } from './useTrackingData';
import type { Notify, TrackingEntry } from './types';

export interface TimelineEntryEditorProps {
  entry: TrackingEntry | null;
  tracking: TrackingData;
  today: string;
  onClose: () => void;
  onNotify: Notify;
}

export function TimelineEntryEditor({ entry, tracking, today, onClose, onNotify }: TimelineEntryEditorProps) {
  const [kind, setKind] = useState(entry?.kind ?? 'appointment');
  const [date, setDate] = useState(entry?.date ?? today);
  const [time, setTime] = useState(entry?.time ?? '');
  const [title, setTitle] = useState(entry?.title ?? '');
  const [notes, setNotes] = useState(entry?.detail ?? '');
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    setKind(entry?.kind ?? 'appointment');
    setDate(entry?.date ?? today);
    setTime(entry?.time ?? '');
    setTitle(entry?.title ?? '');
    setNotes(entry?.detail ?? '');
  }, [entry, today]);

  const save = async () => {
    if (title.trim() === '' || saving) return;
    setSaving(true);
    try {
      if (entry) {
        await tracking.updateEntry(entry.id, { date, time, title, detail: notes });
        onNotify('Entry updated', 'success');
      } else {
        await tracking.addEntry({ date, time: time === '' ? null : time, kind, title, detail: notes });
        onNotify('Added to the timeline', 'success');
      }
      setSaving(false);
      onClose();
    } catch (e) {
      setSaving(false);
      onNotify(errorText(e), 'error');
    }
  };

  const heading = entry ? 'Edit entry' : 'Add to the timeline';
  return (
    <form
      className="trk-editor"
      aria-label={heading}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div className="trk-editor-head">
        <h3>{heading}</h3>
        <button type="button" className="icon-plain" title="Cancel" aria-label="Cancel" onClick={onClose}>
          <X size={16} aria-hidden />
        </button>
      </div>
      {entry ? (
        <p className="trk-hint">Kind: {entry.kind}</p>
      ) : (
        <div className="trk-kinds" role="group" aria-label="Kind">
          {MANUAL_KINDS.map((k) => (
            <button
              key={k.id}
              type="button"
              className={`trk-kind${kind === k.id ? ' is-active' : ''}`}
              aria-pressed={kind === k.id}
              onClick={() => setKind(k.id)}
            >
              <k.icon size={14} aria-hidden /> {k.label}
            </button>
          ))}
        </div>
      )}
      <div className="trk-row">
        <label className="field">
          <span className="field-label">Date</span>
          <input className="form-input" type="date" value={date} onChange={(e) => setDate(e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">Time (optional)</span>
          <input className="form-input" type="time" value={time} onChange={(e) => setTime(e.target.value)} />
        </label>
      </div>
      <label className="field">
        <span className="field-label">What is it?</span>
        <input
          className="form-input"
          autoFocus
          value={title}
          placeholder="e.g. Oncologist, Dr. Jansen"
          onChange={(e) => setTitle(e.target.value)}
        />
      </label>
      <label className="field">
        <span className="field-label">Notes (optional)</span>
        <textarea className="form-input" rows={3} value={notes} placeholder="Anything worth remembering about it." onChange={(e) => setNotes(e.target.value)} />
      </label>
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Cancel
        </button>
        <button type="submit" className="btn btn-primary" disabled={title.trim() === '' || saving}>
          {saving && <LoaderCircle size={14} className="spin" aria-hidden />} {entry ? 'Save changes' : 'Add'}
        </button>
      </div>
    </form>
  );
}
