// "Add Clinical Correspondence" and "Add History": a letter or a history filed as a report of the episode.
import { useEffect, useState, type ReactNode } from 'react';
import { Dialog, DialogActions } from '../shared/Dialog';
import { ErrorLine } from './ErrorLine';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import { PdfOcrButton } from '../recording/PdfOcrButton';
import type { ActiveProfile } from '../shared/modelProfile';
import { localDate } from '../shared/dates';
import { inlineError } from '../specialties/rules';
import type { SpecialtyOption } from '../specialties/specialtyList';
import * as api from './api';
import { correspondenceReport, historyReport, type ExtractedDocument } from './rules';
import './episodes.css';

export interface LetterDialogProps {
  isOpen: boolean;
  onClose: () => void;
  patient: string;
  hostSpecialty: string;
  episode: string;
  vaultPath: string | null;
  onSaved: () => unknown;
  /** Asked before a typed text is dropped; without it the text is dropped. */
  confirmDiscard: () => Promise<boolean>;
  /** The model that reads an attached PDF; without it no PDF can be attached. */
  activeProfile: () => ActiveProfile | null;
}

export interface CorrespondenceDialogProps extends LetterDialogProps {
  /** The library's domains in dropdown order. */
  specialties: SpecialtyOption[];
}

const EDITOR = { height: 'auto', minHeight: '240px', maxHeight: '50vh' } as const;

/** The save, the attachment upload before it, and the shared frame of both dialogs. */
function useFiling(p: LetterDialogProps, failure: string) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [extraction, setExtraction] = useState<ExtractedDocument | null>(null);
  useEffect(() => {
    if (!p.isOpen) return;
    setError(null);
    setExtraction(null);
  }, [p.isOpen]);
  const file = async (build: (attachment: string | null) => Record<string, unknown>) => {
    setSaving(true);
    setError(null);
    try {
      const at = { patient: p.patient, specialty: p.hostSpecialty, episode: p.episode };
      const attachment = extraction ? await api.uploadEpisodeAttachment(at, extraction.filePath, p.vaultPath) : null;
      await api.saveReport(build(attachment));
      setSaving(false);
      await p.onSaved();
      p.onClose();
    } catch (e) {
      setSaving(false);
      setError(inlineError(e, failure));
    }
  };
  const close = async (dirty: boolean) => {
    if (dirty && !saving && !(await p.confirmDiscard())) return;
    p.onClose();
  };
  // The PDF's text becomes the content; the PDF itself is attached on saving.
  const ocrButton = (setContent: (text: string) => void) => (
    <PdfOcrButton
      activeProfile={p.activeProfile}
      disabled={saving}
      onResult={(result) => {
        setExtraction(result);
        setContent(result.markdown);
      }}
    />
  );
  return { saving, error, extraction, setExtraction, file, close, ocrButton };
}

interface FrameProps {
  title: string;
  intro: ReactNode;
  extraction: ExtractedDocument | null;
  /** The button that reads a PDF into the content. */
  ocr?: ReactNode;
  error: string | null;
  onClose: () => void;
  saveLabel: string;
  canSave: boolean;
  onSave: () => void;
  dateLabel: string;
  date: string;
  onDate: (date: string) => void;
  /** The field beside the date. */
  beside: ReactNode;
  children?: ReactNode;
  content: { label: string; value: string; onChange: (text: string) => void; placeholder: string };
}

function Frame(p: FrameProps) {
  return (
    <Dialog title={p.title} label={p.title} onClose={p.onClose} className="ep-dialog">
      <div className="ep-body">
        <p className="dialog-description">{p.intro}</p>
        {p.ocr}
        {p.extraction && <p className="ep-muted">Original attached: {p.extraction.fileName}</p>}
        <div className="ep-row">
          <label className="field">
            <span className="field-label">{p.dateLabel}</span>
            <input className="form-input" type="date" value={p.date} onChange={(e) => p.onDate(e.target.value)} />
          </label>
          {p.beside}
        </div>
        {p.children}
        <div className="field">
          <span className="field-label">{p.content.label} *</span>
          <MarkdownEditor
            value={p.content.value}
            onChange={p.content.onChange}
            {...EDITOR}
            placeholder={p.content.placeholder}
            ariaLabel={p.content.label}
            variant="default"
          />
        </div>
        <ErrorLine text={p.error} />
      </div>
      <DialogActions
        onCancel={p.onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={!p.canSave} onClick={p.onSave}>
            {p.saveLabel}
          </button>
        }
      />
    </Dialog>
  );
}

export function CorrespondenceDialog(props: CorrespondenceDialogProps) {
  const { isOpen, patient, hostSpecialty, episode, vaultPath, specialties } = props;
  const f = useFiling(props, 'Failed to save clinical correspondence.');
  const [date, setDate] = useState(localDate);
  const [authorSpecialty, setAuthorSpecialty] = useState('');
  const [authorName, setAuthorName] = useState('');
  const [content, setContent] = useState('');
  useEffect(() => {
    if (!isOpen) return;
    setDate(localDate());
    setAuthorSpecialty('');
    setAuthorName('');
    setContent('');
  }, [isOpen]);
  if (!isOpen) return null;
  const canSave = !f.saving && authorSpecialty.trim() !== '' && content.trim() !== '';
  const save = () => {
    if (!canSave) return;
    void f.file((attachment) =>
      correspondenceReport({ patient, hostSpecialty, episode }, { date, authorSpecialty, authorName, content }, attachment, f.extraction, vaultPath),
    );
  };
  const close = () => void f.close(content.trim() !== '' || authorName !== '');
  return (
    <Frame
      title="Add Clinical Correspondence"
      intro={
        <>
          Attach a colleague's reply (e.g. a psychologist's summary, a physiotherapist's note) to this episode. It is filed under{' '}
          <strong>{hostSpecialty}</strong> but tagged with the author's domain so it surfaces from both sides.
        </>
      }
      extraction={f.extraction}
      ocr={f.ocrButton(setContent)}
      error={f.error}
      onClose={close}
      saveLabel="Save Letter"
      canSave={canSave}
      onSave={save}
      dateLabel="Letter date"
      date={date}
      onDate={setDate}
      beside={
        <label className="field">
          <span className="field-label">Author domain *</span>
          <select className="form-input" value={authorSpecialty} onChange={(e) => setAuthorSpecialty(e.target.value)}>
            <option value="">Select…</option>
            {specialties
              .filter((s) => s.value !== hostSpecialty)
              .map((s) => (
                <option key={s.value} value={s.value}>
                  {s.label}
                </option>
              ))}
          </select>
        </label>
      }
      content={{
        label: 'Letter content',
        value: content,
        onChange: setContent,
        placeholder: "Paste the colleague's letter here, or type a summary of what they reported.",
      }}
    >
      <label className="field">
        <span className="field-label">Author name</span>
        <input className="form-input" value={authorName} placeholder="e.g. Dr. J. de Vries (optional)" onChange={(e) => setAuthorName(e.target.value)} />
      </label>
    </Frame>
  );
}

export function MedicalHistoryDialog(props: LetterDialogProps) {
  const { isOpen, patient, hostSpecialty, episode, vaultPath } = props;
  const f = useFiling(props, 'Failed to save history.');
  const [date, setDate] = useState(localDate);
  const [source, setSource] = useState('');
  const [content, setContent] = useState('');
  useEffect(() => {
    if (!isOpen) return;
    setDate(localDate());
    setSource('');
    setContent('');
  }, [isOpen]);
  if (!isOpen) return null;
  const canSave = !f.saving && content.trim() !== '';
  const save = () => {
    if (!canSave) return;
    void f.file((attachment) => historyReport({ patient, hostSpecialty, episode }, { date, source, content }, attachment, f.extraction, vaultPath));
  };
  const close = () => void f.close(content.trim() !== '' || source !== '');
  return (
    <Frame
      title="Add History"
      intro={
        <>
          Record the person's history (past illnesses, surgeries, medication). Type it, paste it, or attach a PDF to OCR. It is filed
          under <strong>{hostSpecialty}</strong> in this episode.
        </>
      }
      extraction={f.extraction}
      ocr={f.ocrButton(setContent)}
      error={f.error}
      onClose={close}
      saveLabel="Save History"
      canSave={canSave}
      onSave={save}
      dateLabel="Date"
      date={date}
      onDate={setDate}
      beside={
        <label className="field">
          <span className="field-label">Source</span>
          <input className="form-input" value={source} placeholder="e.g. GP, Hospital X (optional)" onChange={(e) => setSource(e.target.value)} />
        </label>
      }
      content={{
        label: 'History content',
        value: content,
        onChange: setContent,
        placeholder: 'Type or paste the history here, or attach a PDF above to OCR it.',
      }}
    />
  );
}
