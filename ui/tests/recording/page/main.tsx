// Test page for the recorder: the Session section's recorder, transcription
// field and "Save Recording" as the workspace and the root hold them, against
// the real back end. The session's person, specialty, vault and speech
// service come from the query.
import { StrictMode, useCallback, useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../src/index.css';
import { AudioDropZone } from '../../../src/recording/AudioDropZone';
import { useAudioDropHandlers, useHeldRecording } from '../../../src/recording/heldRecording';
import { SessionRecorder } from '../../../src/recording/SessionRecorder';
import { useTranscription } from '../../../src/recording/useTranscription';

const q = new URLSearchParams(location.search);
const config = { provider: 'orvane-cloud', model: 'transcribing_diarization', apiKey: 'test-key', maxFileSizeMb: 15, endpoint: q.get('endpoint') ?? '' };
const form = { personName: q.get('person') ?? '', dateOfBirth: q.get('dob'), date: q.get('date'), specialty: q.get('specialty') ?? '' };

function Harness() {
  const [transcription, setTranscription] = useState('');
  const [messages, setMessages] = useState<string[]>([]);
  const showMessage = useCallback((text: string, kind: string) => setMessages((m) => [...m, `${kind}: ${text}`]), []);
  const held = useHeldRecording({ vaultPath: q.get('vault'), refreshVault: () => {}, showMessage });
  const append = useCallback((text: string) => setTranscription((t) => (t ? `${t}\n${text}` : text)), []);
  const dropping = useTranscription();
  const drops = useAudioDropHandlers({
    vaultPath: q.get('vault'),
    transcriptionConfig: () => config,
    transcribeFile: dropping.transcribeFile,
    setHeldRecording: held.setHeldRecording,
    appendTranscription: append,
    showMessage,
  });
  const save = () => held.saveHeldRecording({ ...form, transcription });
  return (
    <main style={{ padding: '1rem' }}>
      <AudioDropZone onFileDrop={(p) => void drops.onTranscribeDroppedFile(p)} isProcessing={dropping.isTranscribing}>
        <h2>Session</h2>
        <SessionRecorder
          onAppendText={append}
          transcriptionConfig={config}
          hasTranscriptionApiKey
          onError={(m) => showMessage(m, 'error')}
          onAudioFileAvailable={held.setHeldRecording}
          show={{ record: true, dictate: true, upload: true, meeting: true }}
          recordingOwnerLabel={q.get('owner')}
          onSaveRecordingToVault={save}
          clearRequest={held.clearRequest}
        />
        <label htmlFor="transcription">Transcription</label>
        <textarea id="transcription" className="form-input" value={transcription} onChange={(e) => setTranscription(e.target.value)} rows={6} />
        <button type="button" className="btn btn-primary" onClick={() => void save()}>
          Save Recording
        </button>
        {q.get('vaultRecording') && (
          <button
            type="button"
            className="btn btn-secondary"
            onClick={() => void drops.onTranscribeRecording(`${form.personName} (${form.dateOfBirth})`, form.specialty, `Episode_${form.date}`, q.get('vaultRecording')!)}
          >
            Transcribe from the vault
          </button>
        )}
        <ul aria-label="Messages">
          {messages.map((m, i) => (
            <li key={i}>{m}</li>
          ))}
        </ul>
      </AudioDropZone>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Harness />
  </StrictMode>,
);
