// The files of a specialty folder or of a consultation, with the consultation's notes.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  ArrowLeft,
  CalendarDays,
  ExternalLink,
  File,
  FileText,
  Image,
  Maximize2,
  NotebookPen,
  Plus,
  Save,
  Trash2,
  Upload,
} from 'lucide-react';
import { InputDialog } from '../shared/InputDialog';
import { FullscreenPanel } from '../shared/FullscreenPanel';
import { MarkdownEditor } from '../shared/MarkdownEditor';
import * as api from './api';
import {
  episodeDisplayName,
  fileKind,
  isNoteFile,
  consultationDate,
  consultationDisplayName,
  splitDatedName,
  vaultFilePath,
  type FileKind,
} from './names';
import { inlineError, NOTE_TITLE_REQUIRED, noteTitle } from './rules';
import type { FolderTarget } from './targets';
import './specialties.css';
import { personName } from '../shared/names';
import { vaultFolder } from '../shared/vaultPath';

export interface FolderFilesViewProps {
  target: FolderTarget;
  vaultPath: string | null;
  refreshVault: () => Promise<void>;
  /** "Back to session form": returns to the consultation workspace. */
  onBack: () => void;
  /** The consultation folder got a new date: the view follows the new folder name. */
  onConsultationRenamed: (consultation: string) => void;
}

interface Note {
  filename: string;
  title: string;
  content: string;
}

const kindIcon: Record<FileKind, typeof File> = { note: NotebookPen, document: FileText, image: Image, file: File };

/** The titles of a consultation's notes by file name; a note that cannot be read keeps its file name. */
async function readNoteTitles(t: api.ConsultationRef, names: string[], vaultPath: string | null): Promise<Record<string, string>> {
  const read = await Promise.all(
    names.filter(isNoteFile).map(async (name) => {
      try {
        return [name, (await api.readConsultationNote(t, name, vaultPath)).title.trim()] as const;
      } catch {
        return [name, ''] as const;
      }
    }),
  );
  return Object.fromEntries(read.filter(([, title]) => title !== ''));
}

function consultationOf(t: FolderTarget): api.ConsultationRef | null {
  return t.type === 'episode_files'
    ? { patient: t.patient, specialty: t.specialty, episode: t.episode, consultation: t.consultation }
    : null;
}

export function FolderFilesView({ target, vaultPath, refreshVault, onBack, onConsultationRenamed }: FolderFilesViewProps) {
  const consultationRef = consultationOf(target);
  const [files, setFiles] = useState<string[]>([]);
  const [titles, setTitles] = useState<Record<string, string>>({});
  const [loading, setLoading] = useState(true);
  // A failed listing is no empty folder: the empty state waits for a listing that worked.
  const [loadFailed, setLoadFailed] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [note, setNote] = useState<Note | null>(null);
  const [savingNote, setSavingNote] = useState(false);
  const [noteError, setNoteError] = useState<string | null>(null);
  const [fullscreen, setFullscreen] = useState(false);
  const [askDate, setAskDate] = useState(false);

  const { patient, specialty } = target;
  const episode = target.type === 'episode_files' ? target.episode : null;
  const consultation = target.type === 'episode_files' ? target.consultation : null;

  // Only the latest listing is shown when the folder changes while one is under way.
  const latest = useRef(0);
  const load = useCallback(async () => {
    const seq = ++latest.current;
    setLoading(true);
    try {
      const t: api.ConsultationRef | null =
        episode !== null && consultation !== null ? { patient, specialty, episode, consultation } : null;
      const list = t ? await api.getConsultationFiles(t, vaultPath) : await api.getSpecialtyFiles(patient, specialty, vaultPath);
      const named = t ? await readNoteTitles(t, list, vaultPath) : {};
      if (seq !== latest.current) return;
      setFiles(list);
      setTitles(named);
      setLoadFailed(false);
      setError(null);
    } catch (e) {
      if (seq !== latest.current) return;
      setFiles([]);
      setTitles({});
      setLoadFailed(true);
      setError(inlineError(e, 'Failed to load files'));
    } finally {
      if (seq === latest.current) setLoading(false);
    }
  }, [patient, specialty, episode, consultation, vaultPath]);

  useEffect(() => {
    void load();
  }, [load]);

  // A different folder closes a note of the previous one.
  useEffect(() => {
    setNote(null);
    setNoteError(null);
    setFullscreen(false);
  }, [patient, specialty, episode, consultation]);

  const afterChange = async () => {
    await load();
    await refreshVault();
  };

  const upload = async () => {
    setError(null);
    try {
      const source = await api.chooseFile(`Upload file to ${specialty}`);
      if (!source) return;
      setUploading(true);
      if (consultationRef) await api.uploadConsultationFile(consultationRef, source, vaultPath);
      else await api.uploadSpecialtyFile(patient, specialty, source, vaultPath);
      await afterChange();
    } catch (e) {
      setError(inlineError(e, 'Failed to upload file'));
    } finally {
      setUploading(false);
    }
  };

  const remove = async (name: string) => {
    if (!window.confirm(`Delete "${name}"?\n\nThis cannot be undone.`)) return;
    try {
      if (consultationRef) await api.deleteConsultationFile(consultationRef, name, vaultPath);
      else await api.deleteSpecialtyFile(patient, specialty, name, vaultPath);
      await afterChange();
    } catch (e) {
      setError(inlineError(e, 'Failed to delete file'));
    }
  };

  const open = async (name: string) => {
    try {
      const parts = consultationRef
        ? [patient, specialty, consultationRef.episode, consultationRef.consultation, name]
        : [patient, specialty, name];
      // The opener takes a whole path, the default vault's too.
      await api.openPath(vaultFilePath(await vaultFolder(vaultPath), ...parts), vaultPath);
    } catch (e) {
      setError(inlineError(e, 'Failed to open file'));
    }
  };

  const openNote = async (name: string) => {
    if (!consultationRef) return;
    try {
      const n = await api.readConsultationNote(consultationRef, name, vaultPath);
      setNoteError(null);
      setNote({ filename: name, title: n.title, content: n.content });
    } catch (e) {
      setError(inlineError(e, 'Failed to open note'));
    }
  };

  const saveNote = async () => {
    if (!consultationRef || !note) return;
    const checked = noteTitle(note.title);
    if (!checked.ok) {
      setNoteError(checked.error);
      return;
    }
    setSavingNote(true);
    setNoteError(null);
    try {
      const filename = await api.saveConsultationNote(
        consultationRef,
        { filename: note.filename, title: checked.title, content: note.content },
        vaultPath,
      );
      setNote((cur) => (cur ? { ...cur, filename } : cur));
      await afterChange();
    } catch (e) {
      setNoteError(inlineError(e, 'Failed to save note'));
    } finally {
      setSavingNote(false);
    }
  };

  const changeDate = async (text: string) => {
    if (!consultationRef) return;
    const date = text.trim();
    if (date === '' || date === consultationDate(consultationRef.consultation)) return;
    try {
      const renamed = await api.renameConsultation(consultationRef, date, vaultPath);
      await refreshVault();
      onConsultationRenamed(renamed);
    } catch (e) {
      setError(inlineError(e, 'Failed to change session date'));
    }
  };

  const heading = consultationRef
    ? `${specialty} › ${episodeDisplayName(consultationRef.episode)} › ${consultationDisplayName(consultationRef.consultation)}`
    : specialty;

  const actions = (
    <>
      {consultationRef && (
        <button type="button" className="btn btn-secondary" onClick={() => setNote({ filename: '', title: '', content: '' })}>
          <Plus size={15} aria-hidden /> Add Note
        </button>
      )}
      <button type="button" className="btn btn-primary" onClick={upload} disabled={uploading}>
        <Upload size={15} aria-hidden /> {uploading ? 'Uploading...' : 'Upload File'}
      </button>
    </>
  );

  if (note && consultationRef) {
    const saveLabel = savingNote ? 'Saving...' : 'Save';
    return (
      <section className="sv-view" aria-label={note.filename ? 'Edit Note' : 'New Note'}>
        <div className="sv-head">
          <button type="button" className="btn sv-quiet" onClick={() => setNote(null)}>
            <ArrowLeft size={15} aria-hidden /> Back to file list
          </button>
        </div>
        <h2 className="sv-title">{note.filename ? 'Edit Note' : 'New Note'}</h2>
        <p className="sv-muted">
          {personName(patient)} — {specialty}
        </p>
        <label className="field">
          <span className="field-label">Title / Subject</span>
          <input
            className="form-input"
            autoFocus
            value={note.title}
            placeholder="e.g. Phone call with psychologist"
            onChange={(e) => {
              const title = e.target.value;
              setNote({ ...note, title });
              if (noteError === NOTE_TITLE_REQUIRED && title.trim() !== '') setNoteError(null);
            }}
          />
        </label>
        <div className="field">
          <div className="sv-field-row">
            <span className="field-label">Content</span>
            <button type="button" className="btn sv-quiet" title="Expand to fullscreen" onClick={() => setFullscreen(true)}>
              <Maximize2 size={14} aria-hidden /> Expand to fullscreen
            </button>
          </div>
          {!fullscreen && (
            <MarkdownEditor
              value={note.content}
              onChange={(content) => setNote((cur) => (cur ? { ...cur, content } : cur))}
              height="300px"
              ariaLabel="Content"
              showOutline
              allowFullscreen={false}
              variant="default"
            />
          )}
        </div>
        {noteError && (
          <p className="sv-error" role="alert">
            {noteError}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={() => setNote(null)}>
            Cancel
          </button>
          <button type="button" className="btn btn-primary" onClick={saveNote} disabled={savingNote}>
            <Save size={15} aria-hidden /> {saveLabel}
          </button>
        </div>
        {fullscreen && (
          <FullscreenPanel
            title={(note.title.trim() || 'Untitled Note') + ' (Fullscreen)'}
            label="Fullscreen note"
            onClose={() => setFullscreen(false)}
            actions={
              <button type="button" className="btn btn-primary" onClick={saveNote} disabled={savingNote}>
                <Save size={15} aria-hidden /> {saveLabel}
              </button>
            }
          >
            {noteError && (
              <p className="sv-error" role="alert">
                {noteError}
              </p>
            )}
            <MarkdownEditor
              value={note.content}
              onChange={(content) => setNote((cur) => (cur ? { ...cur, content } : cur))}
              height="100%"
              ariaLabel="Content"
              showOutline
              allowFullscreen={false}
              autoFocus
              containerClassName="fullscreen-text-editor"
            />
          </FullscreenPanel>
        )}
      </section>
    );
  }

  return (
    <section className="sv-view" aria-label="Files">
      <div className="sv-head">
        <button type="button" className="btn sv-quiet" onClick={onBack}>
          <ArrowLeft size={15} aria-hidden /> Back to session form
        </button>
      </div>
      <div className="sv-head">
        <div>
          <div className="sv-title-row">
            <h2 className="sv-title">{heading}</h2>
            {consultationRef && (
              <button type="button" className="btn sv-quiet" onClick={() => setAskDate(true)}>
                <CalendarDays size={15} aria-hidden /> Change session date
              </button>
            )}
          </div>
          <p className="sv-muted">{personName(patient)}</p>
        </div>
        <div className="sv-actions">{actions}</div>
      </div>
      {error && (
        <p className="sv-error" role="alert">
          {error}
        </p>
      )}
      {loading ? (
        <p className="sv-muted">Loading files...</p>
      ) : loadFailed ? null : files.length === 0 ? (
        <div className="sv-empty">
          <p className="sv-empty-title">No files yet</p>
          <p className="sv-muted">
            {consultationRef ? 'Upload documents or add a note to get started.' : 'Upload documents to get started.'}
          </p>
          <div className="sv-actions">{actions}</div>
        </div>
      ) : (
        <>
          <table className="sv-files">
            <thead>
              <tr>
                <th>File</th>
                <th>Date</th>
                <th>Actions</th>
              </tr>
            </thead>
            <tbody>
              {files.map((name) => {
                const { display, date } = splitDatedName(name);
                const Icon = kindIcon[fileKind(name)];
                const asNote = consultationRef !== null && isNoteFile(name);
                const shown = (asNote && titles[name]) || display;
                return (
                  <tr key={name}>
                    <td>
                      <button
                        type="button"
                        className="sv-file-name"
                        title={asNote ? `Edit note: ${name}` : `Open ${name}`}
                        onClick={() => (asNote ? openNote(name) : open(name))}
                      >
                        <Icon size={15} aria-hidden /> <span>{shown}</span>
                      </button>
                    </td>
                    <td className="sv-date">{date ?? '—'}</td>
                    <td className="sv-row-actions">
                      <button
                        type="button"
                        className="icon-plain"
                        title="Open in default app"
                        aria-label={`Open ${shown} in default app`}
                        onClick={() => open(name)}
                      >
                        <ExternalLink size={15} aria-hidden />
                      </button>
                      <button type="button" className="icon-plain" title="Delete file" aria-label={`Delete file ${shown}`} onClick={() => remove(name)}>
                        <Trash2 size={15} aria-hidden />
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
          <p className="sv-muted">{files.length === 1 ? '1 file' : `${files.length} files`}</p>
        </>
      )}
      {consultationRef && askDate && (
        <InputDialog
          isOpen
          onClose={() => setAskDate(false)}
          title="Change Session Date"
          description="Rename this session folder to a new date. Files and notes inside are preserved."
          textInputLabel="Session date"
          textInputType="date"
          textInputDefault={consultationDate(consultationRef.consultation)}
          requireTextInput
          confirmLabel="Save"
          onConfirmWithText={(text) => void changeDate(text)}
        />
      )}
    </section>
  );
}
