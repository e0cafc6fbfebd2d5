// The consultation form's quick creation of a client company; the organisation dialog opens on it next.
import { useState } from 'react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { logger } from '../shared/logger';
import type { VaultPath } from '../specialties/api';
import { ensureOrganizationExists } from './api';

export interface NewCompanyPromptProps {
  vaultPath: VaultPath;
  onClose: () => void;
  /** After the company exists (made now or before), with its trimmed name. */
  onCreated: (name: string) => void;
}

export function NewCompanyPrompt({ vaultPath, onClose, onCreated }: NewCompanyPromptProps) {
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const trimmed = name.trim();

  const submit = async () => {
    if (trimmed === '' || busy) return;
    setBusy(true);
    try {
      await ensureOrganizationExists(trimmed, 'client', vaultPath);
    } catch (e) {
      // The prompt stays open for another try.
      logger.error('Failed to create company:', e);
      setBusy(false);
      return;
    }
    setBusy(false);
    onCreated(trimmed);
  };

  return (
    <Dialog title="New Company" label="New Company" onClose={onClose}>
      <label className="field">
        <span className="field-label">Company Name</span>
        <input
          className="form-input"
          value={name}
          placeholder="e.g. Acme Corp"
          autoFocus
          onChange={(e) => setName(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void submit();
            }
          }}
        />
      </label>
      <DialogActions
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={trimmed === '' || busy} onClick={() => void submit()}>
            Create &amp; Configure
          </button>
        }
      />
    </Dialog>
  );
}
