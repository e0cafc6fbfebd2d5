// "Edit Case": stays mounted and shows by isOpen; loads the case afresh at each opening.
import { useEffect, useState } from 'react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import * as api from './api';
import { inlineError } from './rules';
import './specialties.css';
import { personName } from '../shared/names';

export interface EditCaseDialogProps {
  isOpen: boolean;
  patient: string | null;
  caseId: string | null;
  vaultPath: string | null;
  onClose: () => void;
  onSaved: () => unknown;
}

export function EditCaseDialog({ isOpen, patient, caseId, vaultPath, onClose, onSaved }: EditCaseDialogProps) {
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [found, setFound] = useState(false);
  const [label, setLabel] = useState('');
  const [notes, setNotes] = useState('');

  useEffect(() => {
    if (!isOpen || !patient || !caseId) return;
    let live = true;
    setLoading(true);
    setError(null);
    setFound(false);
    api.getCases(patient, vaultPath).then(
      (cases) => {
        if (!live) return;
        const c = cases.find((x) => x.id === caseId);
        if (!c) setError('Case not found — it may have been deleted.');
        else {
          setFound(true);
          setLabel(c.label);
          setNotes(c.notes ?? '');
        }
        setLoading(false);
      },
      (e: unknown) => {
        if (!live) return;
        setError(inlineError(e, 'Failed to load case.'));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [isOpen, patient, caseId, vaultPath]);

  if (!isOpen || !patient || !caseId) return null;

  const save = async () => {
    const name = label.trim();
    if (name === '') {
      setError('Case name is required.');
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await api.updateCase(patient, caseId, name, notes, vaultPath);
      setSaving(false);
      await onSaved();
      onClose();
    } catch (e) {
      setSaving(false);
      setError(inlineError(e, 'Failed to save case.'));
    }
  };

  return (
    <Dialog title="Edit Case" label="Edit Case" onClose={onClose} className="sv-dialog">
      {loading ? (
        <p className="sv-muted">Loading…</p>
      ) : (
        found && (
          <>
            <label className="field">
              <span className="field-label">Person</span>
              <input className="form-input" value={personName(patient)} readOnly />
            </label>
            <label className="field">
              <span className="field-label">Case name</span>
              <input
                className="form-input"
                value={label}
                placeholder="e.g. Ankle fracture"
                onChange={(e) => setLabel(e.target.value)}
              />
            </label>
            <div className="field">
              <span className="field-label">Notes</span>
              <MarkdownEditor
                value={notes}
                onChange={setNotes}
                height="150px"
                placeholder="Notes about this case…"
                variant="default"
              />
              <span className="sv-hint">Free-form notes. Supports markdown formatting.</span>
            </div>
          </>
        )
      )}
      {error && (
        <p className="sv-error" role="alert">
          {error}
        </p>
      )}
      <DialogActions
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={loading || saving || !found} onClick={save}>
            {saving ? 'Saving…' : 'Save'}
          </button>
        }
      />
    </Dialog>
  );
}
