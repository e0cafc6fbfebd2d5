// The session of the consultation: the recorder, dropped audio, document text,
// the held recording's save, the transcription field and its summary.
import { useEffect, useInsertionEffect, useRef, useState } from 'react';
import type { Extension } from '@codemirror/state';
import { AudioDropZone } from '../recording/AudioDropZone';
import type { TranscriptionConfig } from '../recording/audio';
import { PdfOcrButton } from '../recording/PdfOcrButton';
import type { GuardScope } from '../privacy/guard';
import type { ActiveProfile } from '../shared/modelProfile';
import { SessionRecorder, type RecordingState } from '../recording/SessionRecorder';
import { useTranscriptSummary } from '../recording/useTranscriptSummary';
import type { SaveState } from '../recording/heldRecording';
import { Dialog } from '../shared/Dialog';
import { MarkdownEditor } from '../shared/MarkdownEditor';

export interface SessionRecordingProps {
  heldRecording: string | null;
  saveState: SaveState;
  clearRequest: number;
  setHeldRecording: (path: string | null) => void;
  onSaveRecording: () => Promise<boolean>;
  onTranscribeDroppedFile: (path: string) => void;
  isTranscribingFile?: boolean;
}

export interface SessionSectionProps {
  transcription: string;
  onTranscriptionChange: (text: string) => void;
  transcriptionConfig: TranscriptionConfig;
  speakerLabels: boolean;
  onOpenTranscriptionSettings: () => void;
  recording: SessionRecordingProps;
  ownerLabel: string;
  activeProfile: () => ActiveProfile | null;
  summaryPrompts: { system: string; user: string };
  /** Whom the session is about: the summary leaves with their names as codes. */
  guardScope: GuardScope;
  error: string | null;
  onError: (message: string | null) => void;
  extensions?: Extension[];
}

export const SUMMARY_FAILED =
  'Transcription failed — the recording is still held. Check the Session error message, or press Transcribe to retry.';

function summarizeTip(hasText: boolean, canTranscribe: boolean): string {
  if (hasText) return 'Summarise the transcription (temporary view, not saved)';
  if (canTranscribe) return 'Transcribe the held recording, then summarise it (temporary view, not saved)';
  return 'Record or transcribe audio first to enable summarising';
}

const appendTo = (text: string, more: string) => (text.trim() === '' ? more : `${text}\n\n${more}`);

export function SessionSection(p: SessionSectionProps) {
  const [rec, setRec] = useState<RecordingState>({ hasRecording: false, isRecording: false, isTranscribing: false });
  const [transcribeRequest, setTranscribeRequest] = useState(0);
  const [summaryOpen, setSummaryOpen] = useState(false);
  const [awaiting, setAwaiting] = useState(false);
  const [failed, setFailed] = useState(false);
  const [edited, setEdited] = useState('');
  const [copied, setCopied] = useState(false);
  const summary = useTranscriptSummary(p.summaryPrompts.system, p.summaryPrompts.user, p.activeProfile);
  const latest = useRef(p);
  useInsertionEffect(() => {
    latest.current = p;
  });

  const hasText = p.transcription.trim() !== '';
  const held = rec.hasRecording || p.recording.heldRecording !== null;
  const canTranscribe = held && p.transcriptionConfig.apiKey !== '' && !rec.isRecording && !rec.isTranscribing;

  useEffect(() => setEdited(summary.summary), [summary.summary]);

  // A summary asked of a held take waits for its transcription to end.
  const wasTranscribing = useRef(false);
  useEffect(() => {
    const ended = wasTranscribing.current && !rec.isTranscribing;
    wasTranscribing.current = rec.isTranscribing;
    if (!awaiting || !ended) return;
    setAwaiting(false);
    const text = latest.current.transcription;
    if (text.trim() === '') setFailed(true);
    else void summary.summarize(text, latest.current.guardScope);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [rec.isTranscribing, awaiting]);

  const openSummary = () => {
    setFailed(false);
    setCopied(false);
    summary.clear();
    setSummaryOpen(true);
    if (hasText) return void summary.summarize(p.transcription, p.guardScope);
    setAwaiting(true);
    setTranscribeRequest((n) => n + 1);
  };
  const closeSummary = () => {
    setSummaryOpen(false);
    setAwaiting(false);
    summary.clear();
  };
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(edited);
      setCopied(true);
      setTimeout(() => setCopied(false), 1500);
    } catch {
      /* the clipboard refused; nothing copied */
    }
  };

  const saveLabel = p.recording.saveState === 'saving' ? 'Saving…' : p.recording.saveState === 'saved' ? 'Saved!' : 'Save Recording';
  const busy = awaiting || rec.isTranscribing ? 'Transcribing the recording…' : summary.isSummarizing ? 'Summarising the transcription…' : null;

  return (
    <AudioDropZone onFileDrop={p.recording.onTranscribeDroppedFile} isProcessing={p.recording.isTranscribingFile} className="cw-section cw-session">
      <div className="cw-section-head">
        <h3 className="cw-title">Session</h3>
        <button type="button" className="btn btn-secondary btn-small" title="Change in Transcription settings" onClick={p.onOpenTranscriptionSettings}>
          {`Speaker labels: ${p.speakerLabels ? 'on' : 'off'}`}
        </button>
      </div>
      <div className="cw-row">
        <SessionRecorder
          onAppendText={(t) => latest.current.onTranscriptionChange(appendTo(latest.current.transcription, t))}
          transcriptionConfig={p.transcriptionConfig}
          hasTranscriptionApiKey={p.transcriptionConfig.apiKey !== ''}
          onError={(m) => p.onError(m)}
          onAudioFileAvailable={(path) => p.recording.setHeldRecording(path)}
          recordingOwnerLabel={p.ownerLabel}
          onRecordingStateChange={setRec}
          transcribeRequest={transcribeRequest}
          onSaveRecordingToVault={p.recording.onSaveRecording}
          onRecordingDiscarded={() => p.recording.setHeldRecording(null)}
          clearRequest={p.recording.clearRequest}
          show={{ meeting: true }}
        />
        <PdfOcrButton
          onResult={(r) => p.onTranscriptionChange(appendTo(p.transcription, r.markdown))}
          activeProfile={p.activeProfile}
          onError={(m) => p.onError(m)}
        />
        <button type="button" className="btn btn-secondary btn-small" disabled={!hasText && !canTranscribe} title={summarizeTip(hasText, canTranscribe)} onClick={openSummary}>
          Summarize
        </button>
        {p.recording.heldRecording !== null && (
          <button
            type="button"
            className="btn btn-secondary btn-small"
            disabled={p.recording.saveState !== 'idle'}
            onClick={() => void p.recording.onSaveRecording()}
          >
            {saveLabel}
          </button>
        )}
      </div>
      {p.error && (
        <p className="cw-error" role="alert">
          <span>{p.error}</span>
          <button type="button" className="icon-plain" aria-label="Dismiss" onClick={() => p.onError(null)}>
            ×
          </button>
        </p>
      )}
      <MarkdownEditor
        value={p.transcription}
        onChange={p.onTranscriptionChange}
        placeholder="Transcribed audio or consultation notes..."
        ariaLabel="Transcription"
        height="180px"
        variant="default"
        extraExtensions={p.extensions}
      />
      {summaryOpen && (
        <Dialog title="Transcription summary" label="Transcription summary" onClose={closeSummary}>
          <div className="cw-summary">
            {busy ? (
              <p className="cw-muted">{busy}</p>
            ) : failed ? (
              <p className="cw-error">{SUMMARY_FAILED}</p>
            ) : summary.error ? (
              <p className="cw-error">{summary.error}</p>
            ) : (
              <>
                <textarea
                  className="form-input cw-summary-text"
                  value={edited}
                  placeholder="The summary will appear here."
                  aria-label="Summary"
                  onChange={(e) => setEdited(e.target.value)}
                />
                <p className="cw-muted">Editable — not saved. Close to discard.</p>
              </>
            )}
          </div>
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" disabled={busy !== null || edited === ''} onClick={() => void copy()}>
              {copied ? 'Copied' : 'Copy'}
            </button>
            <button
              type="button"
              className="btn btn-secondary"
              disabled={busy !== null || edited.trim() === ''}
              title="Overwrite the transcription with this summary — click into the Session field and press Ctrl+Z to undo"
              onClick={() => {
                p.onTranscriptionChange(edited);
                closeSummary();
              }}
            >
              Replace transcription
            </button>
            <button type="button" className="btn btn-primary" onClick={closeSummary}>
              Close
            </button>
          </div>
        </Dialog>
      )}
    </AudioDropZone>
  );
}
