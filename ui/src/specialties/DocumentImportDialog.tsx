// Files dropped onto the window: which episode of which person they go to,
// and whether their text is read into a report as well.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { RefusedFile } from '../bridge';
import { Dialog } from '../shared/Dialog';
import type { ImportChoice } from './documentImport';
import {
  describeDroppedFile,
  dialogTitle,
  domainChoices,
  episodeChoices,
  NO_EPISODES,
  personChoices,
  refusedNotice,
  unreadableNotice,
  type DroppedFile,
  type ImportTarget,
} from './droppedFiles';
import { episodeDisplayName } from './names';
import type { SpecialtyDefinition } from './specialtyList';
import type { EpisodeRef, VaultIndexLike } from './targets';
import './specialties.css';

export interface DocumentImportDialogProps {
  paths: readonly string[];
  /** Files of the same drop that could not be taken; named, and counted in the outcome. */
  refused: readonly RefusedFile[];
  vaultIndex: VaultIndexLike;
  /** The library's domain list. */
  specialties: readonly SpecialtyDefinition[];
  /** The episode open in the workspace, where the choice starts; null for none. */
  workingOn: EpisodeRef | null;
  /** Whether the vault protects names; it may change while the dialog is open. */
  protectsNames: boolean;
  busy: boolean;
  onCancel: () => void;
  onSave: (files: DroppedFile[], target: ImportTarget, choice: ImportChoice) => void;
}

export function DocumentImportDialog({ paths, refused, vaultIndex, specialties, workingOn, protectsNames, busy, onCancel, onSave }: DocumentImportDialogProps) {
  const files = useMemo(() => paths.map(describeDroppedFile), [paths]);
  const readable = files.filter((f) => f.canExtractText);
  const [patient, setPatient] = useState(workingOn?.patient ?? '');
  const [specialty, setSpecialty] = useState(workingOn?.specialty ?? '');
  const [episode, setEpisode] = useState(workingOn?.episode ?? '');
  const [readText, setReadText] = useState(!protectsNames);
  // Protection coming on takes the tick away; going off leaves the choice alone.
  const wasProtected = useRef(protectsNames);
  useEffect(() => {
    if (protectsNames && !wasProtected.current) setReadText(false);
    wasProtected.current = protectsNames;
  }, [protectsNames]);

  const persons = personChoices(vaultIndex);
  const domains = domainChoices(specialties);
  const episodes = patient && specialty ? episodeChoices(vaultIndex, patient, specialty) : [];
  const notice = unreadableNotice(files);
  const offerRead = readable.length > 0;
  const ready = patient !== '' && specialty !== '' && episode !== '';
  const close = () => {
    if (!busy) onCancel();
  };

  return (
    <Dialog
      title={dialogTitle(files.length)}
      label={dialogTitle(files.length)}
      onClose={close}
      className="dialog-narrow sv-import"
    >
      <ul className="sv-import-files" aria-label="Dropped files">
        {files.map((f, i) => (
          <li key={`${i}-${f.path}`} title={f.path}>
            {f.name}
          </li>
        ))}
      </ul>
      {refused.length > 0 && (
        <p className="sv-import-refused" role="alert">
          {refusedNotice(refused)}
        </p>
      )}
      <label className="field">
        <span className="field-label">Person</span>
        <select
          className="form-input"
          value={patient}
          onChange={(e) => {
            setPatient(e.target.value);
            setEpisode('');
          }}
        >
          <option value="">Select…</option>
          {persons.map((p) => (
            <option key={p} value={p}>
              {p}
            </option>
          ))}
          {patient && !persons.includes(patient) && <option value={patient}>{patient}</option>}
        </select>
      </label>
      <label className="field">
        <span className="field-label">Domain</span>
        <select
          className="form-input"
          value={specialty}
          onChange={(e) => {
            setSpecialty(e.target.value);
            setEpisode('');
          }}
        >
          <option value="">Select…</option>
          {domains.map((d) => (
            <option key={d.value} value={d.value}>
              {d.label}
            </option>
          ))}
          {specialty && !domains.some((d) => d.value === specialty) && <option value={specialty}>{specialty}</option>}
        </select>
      </label>
      <label className="field">
        <span className="field-label">Episode</span>
        <select className="form-input" value={episode} onChange={(e) => setEpisode(e.target.value)} disabled={episodes.length === 0}>
          <option value="">Select…</option>
          {episodes.map((ep) => (
            <option key={ep} value={ep}>
              {episodeDisplayName(ep)}
            </option>
          ))}
        </select>
      </label>
      {patient && specialty && episodes.length === 0 && (
        <p className="sv-muted" role="status">
          {NO_EPISODES}
        </p>
      )}
      {offerRead && (
        <label className="sv-import-read">
          <input type="checkbox" checked={readText} disabled={busy} onChange={(e) => setReadText(e.target.checked)} />
          <span>
            <strong>Also read the text out of it</strong> and save that as a report, so it can be searched and asked about. Uses your AI credits.
          </span>
        </label>
      )}
      {offerRead && readText && protectsNames && (
        <div className="sv-import-warning" role="alert">
          <p className="sv-import-warning-title">This vault protects names — these files would leave your computer</p>
          <ul>
            {readable.map((f, i) => (
              <li key={`${i}-${f.path}`}>{f.name}</li>
            ))}
          </ul>
          <p>
            Reading the text sends the <strong>complete file</strong> to the AI provider. It cannot be anonymised first, so any names, dates of birth or ID
            numbers in it are sent as they are.
          </p>
          <p>Untick the box above to store the files without sending anything.</p>
        </div>
      )}
      {notice && <p className="sv-muted">{notice}</p>}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={onCancel}>
          Cancel
        </button>
        <button
          type="button"
          className="btn btn-primary"
          disabled={!ready || busy}
          onClick={() =>
            onSave(files, { patient, specialty, episode }, { readText: offerRead && readText, sendAllowed: !protectsNames || readText })
          }
        >
          {busy ? 'Saving…' : 'Save'}
        </button>
      </div>
    </Dialog>
  );
}
