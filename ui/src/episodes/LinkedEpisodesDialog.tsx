// "Linked Episodes": the episode's links to other episodes of the same person.
import { useCallback, useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { Dialog } from '../shared/Dialog';
import { episodeDisplayName } from '../specialties/names';
import { inlineError } from '../specialties/rules';
import type { PersonEntry } from '../vault/types';
import * as api from './api';
import { linkCandidates } from './rules';
import { ErrorLine } from './ErrorLine';
import './episodes.css';

export interface LinkedEpisodesDialogProps {
  isOpen: boolean;
  onClose: () => void;
  patient: string;
  specialty: string;
  episode: string;
  vaultPath: string | null;
  patientEntry?: PersonEntry;
  onChanged: () => unknown;
}

export function LinkedEpisodesDialog({ isOpen, onClose, patient, specialty, episode, vaultPath, patientEntry, onChanged }: LinkedEpisodesDialogProps) {
  const [links, setLinks] = useState<api.EpisodeReference[]>([]);
  const [loading, setLoading] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [refSpecialty, setRefSpecialty] = useState('');
  const [refEpisode, setRefEpisode] = useState('');
  const [note, setNote] = useState('');
  const { addReference, removeReference } = api.useEpisodeReferences();
  const at = { patient, specialty, episode };

  const load = useCallback(async () => {
    setLoading(true);
    try {
      const m = await api.getEpisodeMetadata({ patient, specialty, episode }, vaultPath);
      setLinks(m?.references ?? []);
    } catch (e) {
      setLinks([]);
      setError(inlineError(e, 'Failed to load references.'));
    } finally {
      setLoading(false);
    }
  }, [patient, specialty, episode, vaultPath]);

  useEffect(() => {
    if (!isOpen) return;
    setRefSpecialty('');
    setRefEpisode('');
    setNote('');
    setError(null);
    void load();
  }, [isOpen, load]);

  if (!isOpen) return null;
  const candidates = linkCandidates(patientEntry, specialty, episode);
  const episodes = candidates.find((c) => c.specialty === refSpecialty)?.episodes ?? [];
  const canAdd = refSpecialty !== '' && refEpisode !== '' && !busy;

  const add = async () => {
    if (!canAdd) return;
    setBusy(true);
    setError(null);
    try {
      await addReference(at, refSpecialty, refEpisode, note === '' ? null : note);
      setRefSpecialty('');
      setRefEpisode('');
      setNote('');
      await load();
      await onChanged();
    } catch (e) {
      setError(inlineError(e, 'Failed to add reference.'));
    } finally {
      setBusy(false);
    }
  };
  const remove = async (link: api.EpisodeReference) => {
    setBusy(true);
    setError(null);
    try {
      await removeReference(at, link.specialty, link.episode);
      await load();
      await onChanged();
    } catch (e) {
      setError(inlineError(e, 'Failed to remove reference.'));
    } finally {
      setBusy(false);
    }
  };

  return (
    <Dialog title="Linked Episodes" label="Linked Episodes" onClose={onClose} className="ep-dialog">
      <div className="ep-body">
        <p className="dialog-description">
          Link this episode to other domain episodes for this person. When you ask a question scoped to this episode, the linked
          episodes' reports are also pulled in.
        </p>
        <h3 className="ep-heading">Current links</h3>
        {loading ? (
          <p className="ep-muted"> Loading…</p>
        ) : links.length === 0 ? (
          <p className="ep-muted">No linked episodes yet.</p>
        ) : (
          <ul className="ep-links">
            {links.map((l) => (
              <li key={`${l.specialty}/${l.episode}`} className="ep-link">
                <div>
                  <span className="ep-link-name">
                    {l.specialty} / {episodeDisplayName(l.episode)}
                  </span>
                  {l.note && <p className="ep-link-note">{l.note}</p>}
                </div>
                <button
                  type="button"
                  className="icon-plain"
                  title="Remove link"
                  aria-label="Remove link"
                  disabled={busy}
                  onClick={() => void remove(l)}
                >
                  <X size={14} aria-hidden />
                </button>
              </li>
            ))}
          </ul>
        )}
        <h3 className="ep-heading">Add a link</h3>
        {candidates.length === 0 ? (
          <p className="ep-muted">No other episodes available to link to. Create episodes under another domain for this person first.</p>
        ) : (
          <>
            <div className="ep-row">
              <select
                className="form-input"
                aria-label="Domain"
                value={refSpecialty}
                onChange={(e) => {
                  setRefSpecialty(e.target.value);
                  setRefEpisode('');
                }}
              >
                <option value="">Select domain…</option>
                {candidates.map((c) => (
                  <option key={c.specialty} value={c.specialty}>
                    {c.specialty}
                  </option>
                ))}
              </select>
              <select className="form-input" aria-label="Episode" value={refEpisode} disabled={refSpecialty === ''} onChange={(e) => setRefEpisode(e.target.value)}>
                <option value="">Select episode…</option>
                {episodes.map((ep) => (
                  <option key={ep} value={ep}>
                    {episodeDisplayName(ep)}
                  </option>
                ))}
              </select>
            </div>
            <input
              className="form-input"
              aria-label="Note"
              placeholder="Note (optional) — e.g. 'person brought cardiology records'"
              value={note}
              onChange={(e) => setNote(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter') {
                  e.preventDefault();
                  void add();
                }
              }}
            />
            <div>
              <button type="button" className="btn btn-primary btn-small" disabled={!canAdd} onClick={() => void add()}>
                Add link
              </button>
            </div>
          </>
        )}
        <ErrorLine text={error} />
      </div>
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          Done
        </button>
      </div>
    </Dialog>
  );
}
