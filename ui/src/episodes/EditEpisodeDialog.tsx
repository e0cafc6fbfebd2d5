// "Edit Episode": the episode's record as a header block above its free text; a new first sick day
// renames an "Episode_" folder after the record is saved.
import { useEffect, useState } from 'react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import { personName } from '../shell/names';
import { inlineError } from '../specialties/rules';
import * as api from './api';
import { composeHeader, parseHeader, type EpisodeHeader } from './headerBlock';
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
  onEpisodeRenamed?: (patient: string, specialty: string, oldName: string, newName: string) => void;
  /** Asked before unsaved edits are dropped; without it they are dropped. */
  confirmDiscard?: () => Promise<boolean>;
}

const EMPTY: EpisodeHeader = { first_day: '', preventative: false, company: '' };

export function EditEpisodeDialog({ isOpen, target, vaultPath, onClose, onSaved, onEpisodeRenamed, confirmDiscard }: EditEpisodeDialogProps) {
  const [loading, setLoading] = useState(false);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [values, setValues] = useState<EpisodeHeader>(EMPTY);
  const [personId, setPersonId] = useState<string | null>(null);
  const [loadedText, setLoadedText] = useState('');
  const [text, setText] = useState('');
  const [errors, setErrors] = useState<string[]>([]);
  const [body, setBody] = useState('');

  const patient = target?.patient;
  const specialty = target?.specialty;
  const episode = target?.episode;
  useEffect(() => {
    if (!isOpen || !patient || !specialty || !episode) return;
    let live = true;
    setLoading(true);
    setError(null);
    setErrors([]);
    api.getEpisodeMetadata({ patient, specialty, episode }, vaultPath).then(
      (m) => {
        if (!live) return;
        const v: EpisodeHeader = {
          first_day: m?.first_sick_day_date ?? '',
          preventative: m?.is_preventative === true,
          company: m?.company_name ?? '',
        };
        const b = m?.patient_info ?? '';
        const t = composeHeader(v, b);
        setValues(v);
        setBody(b);
        setPersonId(m?.person_id ?? null);
        setText(t);
        setLoadedText(t);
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

  const onText = (t: string) => {
    setText(t);
    const parsed = parseHeader(t, values);
    setErrors(parsed.errors);
    if (parsed.values) {
      setValues(parsed.values);
      setBody(parsed.body);
    }
  };

  const close = async () => {
    if (!saving && text !== loadedText && confirmDiscard && !(await confirmDiscard())) return;
    onClose();
  };

  const save = async () => {
    if (saving || loading || errors.length > 0) return;
    setSaving(true);
    setError(null);
    const firstDay = values.preventative ? '' : values.first_day;
    const company = values.company.trim();
    try {
      await api.saveEpisodeMetadata(
        target,
        { firstSickDayDate: firstDay, isPreventative: values.preventative, patientInfo: body, personId, companyName: company === '' ? null : company },
        vaultPath,
      );
      const next = episodeNameForFirstDay(target.episode, firstDay, values.preventative);
      if (next) {
        await api.renameEpisode(target.patient, target.specialty, target.episode, next, vaultPath);
        onEpisodeRenamed?.(target.patient, target.specialty, target.episode, next);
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
            <MarkdownEditor
              key={target.episode}
              value={text}
              onChange={onText}
              height="220px"
              placeholder="Episode details / person info"
              ariaLabel="Episode details"
              variant="default"
            />
          )}
          {errors.length > 0 && (
            <ul className="ep-errors" aria-live="polite">
              {errors.map((e) => (
                <li key={e}>{e}</li>
              ))}
            </ul>
          )}
        </div>
        <ErrorLine text={error} />
      </div>
      <DialogActions
        onCancel={() => void close()}
        confirm={
          <button type="button" className="btn btn-primary" disabled={loading || saving || errors.length > 0} onClick={() => void save()}>
            {saving ? 'Saving…' : 'Save'}
          </button>
        }
      />
    </Dialog>
  );
}
