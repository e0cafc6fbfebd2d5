// "Add to-do": one quick to-do appended to the person's todo.md.
import { useEffect, useRef, useState } from 'react';
import { LoaderCircle } from 'lucide-react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { failureText } from '../shared/errorText';
import type { VaultPath } from '../specialties/api';
import { appendTodoToFile } from './api';
import './todos.css';

export interface AddTodoDialogProps {
  isOpen: boolean;
  vaultPath: VaultPath;
  /** The person whose todo.md takes the item; none disables the dialog. */
  patientFolderName: string | null;
  /** The text of the item's "(from: …)" suffix. */
  source: string | null;
  onClose: () => void;
  /** After the write: the person folder and the item's text as sent. */
  onAdded: (patientFolder: string, text: string) => void;
}

export function AddTodoDialog(p: AddTodoDialogProps) {
  if (!p.isOpen) return null;
  return <AddTodoPanel {...p} />;
}

function AddTodoPanel({ vaultPath, patientFolderName, source, onClose, onAdded }: AddTodoDialogProps) {
  const [text, setText] = useState('');
  const [saving, setSaving] = useState(false);
  const [warning, setWarning] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const item = text.trim();
  const canAdd = item !== '' && !!patientFolderName && !saving;
  const add = async () => {
    if (!canAdd || !patientFolderName) return;
    setSaving(true);
    setWarning(null);
    try {
      await appendTodoToFile(patientFolderName, item, source || null, vaultPath);
    } catch (e) {
      console.error('Failed to append to-do to todo.md:', e);
      setWarning(failureText('write the to-do to todo.md', e));
      setSaving(false);
      return;
    }
    onAdded(patientFolderName, item);
    onClose();
  };
  return (
    <Dialog title="Add to-do" label="Add to-do" onClose={onClose}>
      <div className="dialog-scroll">
        {!patientFolderName && <p className="td-hint">Enter the person name + date of birth first — there's nowhere to save the to-do yet.</p>}
        <input
          ref={field}
          className="form-input"
          aria-label="To-do"
          placeholder="e.g. Request prior records from GP; book follow-up in 2 weeks"
          value={text}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void add();
            }
          }}
        />
        {warning && (
          <p className="td-warning" role="alert">
            {warning}
          </p>
        )}
      </div>
      <DialogActions
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={!canAdd} onClick={() => void add()}>
            {saving && <LoaderCircle size={14} className="spin" aria-hidden />} Add to todo.md
          </button>
        }
      />
    </Dialog>
  );
}
