// "Edit Episode": the episode's record as a header block above its free text; a new first sick day
// renames an "Episode_" folder after the record is saved.
import { useEffect, useRef, useState } from 'react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { SessionHeaderEditor, type SessionHeaderEditorHandle } from '../shared/SessionHeaderEditor';
import { EPISODE_SCHEMA, sameValues, type HeaderValues } from '../shared/sessionHeader';
import { personName } from '../shared/names';
import { inlineError } from '../specialties/rules';
import * as api from './api';
import { episodeHeaderOf, type EpisodeHeader } from './headerBlock';
import { episodeNameForFirstDay } from './rules';
import type { EditEpisodeTarget } from './types';
import { ErrorLine } from './ErrorLine';
import './episodes.css';

export interface EditEpisodeDialogProps {
  isOpen: boolean;
  target: EditEpisodeTarget | null;
  vaultPath: string | null;
  onClose: () => void;
  onSaved: () => unknown;
  onEpisodeRenamed: (patient: string, specialty: string, oldName: string, newName: string) => void;
  /** Asked before unsaved edits are dropped. */
  confirmDiscard: () => Promise<boolean>;
}

const EMPTY: EpisodeHeader = { first_day: '', preventative: false, company: '' };

export function EditEpisodeDialog({ isOpen, target, vaultPath, onClose, onSaved, onEpisodeRenamed, confirmDiscard }: EditEpisodeDialogProps) {
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [values, setValues] = useState<EpisodeHeader>(EMPTY);
  const [personId, setPersonId] = useState<string | null>(null);
  const [loaded, setLoaded] = useState<{ values: EpisodeHeader; body: string }>({ values: EMPTY, body: '' });
  const [errorCount, setErrorCount] = useState(0);
  const [body, setBody] = useState('');
  const editor = useRef<SessionHeaderEditorHandle>(null);

  const patient = target?.patient;
  const specialty = target?.specialty;
  const episode = target?.episode;
  useEffect(() => {
    if (!isOpen || !patient || !specialty || !episode) return;
    let live = true;
    setLoading(true);
    setError(null);
    setErrorCount(0);
    api.getEpisodeMetadata({ patient, specialty, episode }, vaultPath).then(
      (m) => {
        if (!live) return;
        const v: EpisodeHeader = {
          first_day: m?.first_sick_day_date ?? '',
          preventative: m?.is_preventative === true,
          company: m?.company_name ?? '',
        };
        const b = m?.patient_info ?? '';
        setValues(v);
        setBody(b);
        setPersonId(m?.person_id ?? null);
        setLoaded({ values: v, body: b });
        setLoading(false);
      },
      (e: unknown) => {
        if (!live) return;
        setError(inlineError(e, 'Failed to load episode details.'));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, [isOpen, patient, specialty, episode, vaultPath]);

  if (!isOpen || !target) return null;

  const onHeader = (v: HeaderValues, b: string) => {
    setValues(episodeHeaderOf(v));
    setBody(b);
  };

  // What the editor holds now, with a change still waiting applied.
  const current = () => {
    const now = editor.current?.flush();
    return now ? { values: episodeHeaderOf(now.values), body: now.body } : now === null ? null : { values, body };
  };

  const close = async () => {
    const now = current();
    const edited = now === null || now.body !== loaded.body || !sameValues(EPISODE_SCHEMA, { ...now.values }, { ...loaded.values });
    if (!saving && edited && !(await confirmDiscard())) return;
    onClose();
  };

  const save = async () => {
    if (saving || loading || errorCount > 0) return;
    const now = current();
    if (!now) return;
    setSaving(true);
    setError(null);
    const firstDay = now.values.preventative ? '' : now.values.first_day;
    const company = now.values.company.trim();
    try {
      await api.saveEpisodeMetadata(
        target,
        { firstSickDayDate: firstDay, isPreventative: now.values.preventative, patientInfo: now.body, personId, companyName: company === '' ? null : company },
        vaultPath,
      );
      const next = episodeNameForFirstDay(target.episode, firstDay, now.values.preventative);
      if (next) {
        await api.renameEpisode(target.patient, target.specialty, target.episode, next, vaultPath);
        onEpisodeRenamed(target.patient, target.specialty, target.episode, next);
      }
      setSaving(false);
      await onSaved();
    } catch (e) {
      setSaving(false);
      setError(inlineError(e, 'Failed to save episode details.'));
    }
  };

  return (
    <Dialog title="Edit Episode" label="Edit Episode" onClose={() => void close()} className="ep-dialog">
      <div className="ep-body">
        <div className="field">
          <span className="field-label">Episode</span>
          <p className="ep-from">{[personName(target.patient), target.specialty, target.episode].join('  /  ')}</p>
        </div>
        <div className="field">
          <span className="field-label"> Episode Details</span>
          {loading ? (
            <p className="ep-muted">Loading…</p>
          ) : (
            <SessionHeaderEditor
              key={target.episode}
              ref={editor}
              schema={EPISODE_SCHEMA}
              values={{ ...values }}
              body={body}
              onChange={onHeader}
              onErrorsChange={setErrorCount}
              height="220px"
              placeholder="Episode details / person info"
              ariaLabel="Episode details"
            />
          )}
        </div>
        <ErrorLine text={error} />
      </div>
      <DialogActions
        onCancel={() => void close()}
        confirm={
          <button type="button" className="btn btn-primary" disabled={loading || saving || errorCount > 0} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save'}
          </button>
        }
      />
    </Dialog>
  );
}
