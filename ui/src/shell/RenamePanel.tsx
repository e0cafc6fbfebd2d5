import { useState } from 'react';
import { PenLine, Save } from 'lucide-react';
import { Dialog, DialogActions } from '../shared/Dialog';

export interface RenameTarget {
  type: 'patient' | 'episode';
  patient: string;
  episode?: string;
  currentName: string;
}

export interface RenamePanelProps {
  target: RenameTarget;
  onClose: () => void;
  onRenameSubmit: (newName: string) => void;
}

export function RenamePanel({ target, onClose, onRenameSubmit }: RenamePanelProps) {
  const [name, setName] = useState(target.currentName);
  const episode = target.type === 'episode';
  const noun = episode ? 'Episode' : 'Person';
  const trimmed = name.trim();
  const canSave = trimmed !== '' && trimmed !== target.currentName;
  const submit = () => {
    if (canSave) onRenameSubmit(trimmed);
  };
  return (
    <Dialog
      label={`Rename ${noun}`}
      title={
        <>
          <PenLine size={18} aria-hidden /> Rename {noun}
        </>
      }
      onClose={onClose}
    >
      <label className="field">
        <span className="field-label">{noun} Name</span>
        <input
          className="form-input"
          value={name}
          autoFocus
          placeholder={`Enter new ${noun.toLowerCase()} name`}
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              submit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              onClose();
            }
          }}
        />
      </label>
      {episode && (
        <p className="dialog-description">
          Person: <strong>{target.patient}</strong>
        </p>
      )}
      <DialogActions
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={!canSave} onClick={submit}>
            <Save size={14} aria-hidden /> Save
          </button>
        }
      />
    </Dialog>
  );
}
