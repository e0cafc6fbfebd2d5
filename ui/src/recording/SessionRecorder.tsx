// The Session section's recorder: record, dictate, record an online meeting,
// upload, transcribe, save a copy and discard. It holds at most one take.
import { useCallback, useEffect, useInsertionEffect, useRef, useState } from 'react';
import './recording.css';
import { Loader2, Mic, MicVocal, RotateCcw, Save, Square, Upload, Users, Wand2, X } from 'lucide-react';
import { errorText } from '../shared/errorText';
import { AUDIO_EXTENSIONS, copyFileName, noTranscriptionKeyText, singleSpeakerConfig, type TranscriptionConfig } from './audio';
import {
  copyAudioTo,
  deleteTempAudio,
  mixMeetingAudio,
  pickFile,
  pickSaveDestination,
  startSystemAudioCapture,
  stopSystemAudioCapture,
  type CaptureStart,
} from './api';
import { DiscardRecordingDialog } from './DiscardRecordingDialog';
import { LiveWaveform } from './LiveWaveform';
import { pendingIsDue, type PendingKind, type PendingMark } from './pending';
import { unsavedTakeText, useMicrophoneRecorder } from './useMicrophoneRecorder';
import { useSystemAudioSupport } from './useSystemAudioSupport';
import { useTranscription, type TranscriptionOutcome } from './useTranscription';

export interface RecorderControls {
  record?: boolean;
  dictate?: boolean;
  upload?: boolean;
  meeting?: boolean;
}

export interface RecordingState {
  hasRecording: boolean;
  isRecording: boolean;
  isTranscribing: boolean;
}

export interface SessionRecorderProps {
  onAppendText: (text: string) => void;
  transcriptionConfig: TranscriptionConfig;
  hasTranscriptionApiKey: boolean;
  onError: (message: string) => void;
  onAudioFileAvailable?: (path: string) => void;
  show?: RecorderControls;
  recordingOwnerLabel?: string | null;
  onRecordingStateChange?: (state: RecordingState) => void;
  transcribeRequest?: number;
  onSaveRecordingToVault?: () => Promise<boolean>;
  onRecordingDiscarded?: () => void;
  clearRequest?: number;
  className?: string;
}

export const SILENCE_PEAK = 0.005;
export const SILENT_TRACK_TEXT =
  "The system-audio track looks silent. Check that Orvane Vault has 'System Audio Recording' permission (System Settings → Privacy & Security) and that the meeting audio played on this Mac's default output.";
const MEETING_TIP =
  "Record an online meeting: your microphone plus the computer's audio (the other participant). Transcription labels who said what. Tip: wear headphones for the cleanest speaker separation, and make sure the participant has agreed to the recording.";

const sizeText = (bytes: number) => (bytes < 1e6 ? `${Math.max(1, Math.round(bytes / 1e3))} kB` : `${(bytes / 1e6).toFixed(1)} MB`);

const clock = (s: number) => `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`;

export function SessionRecorder({
  onAppendText,
  transcriptionConfig,
  hasTranscriptionApiKey,
  onError,
  onAudioFileAvailable,
  show = {},
  recordingOwnerLabel,
  onRecordingStateChange,
  transcribeRequest,
  onSaveRecordingToVault,
  onRecordingDiscarded,
  clearRequest,
  className = '',
}: SessionRecorderProps) {
  const shown = { record: show.record ?? true, dictate: show.dictate ?? true, upload: show.upload ?? true, meeting: show.meeting ?? false };
  const mic = useMicrophoneRecorder();
  const tr = useTranscription();
  const support = useSystemAudioSupport();
  const [meetingActive, setMeetingActive] = useState(false);
  const [merging, setMerging] = useState(false);
  const [meetingTake, setMeetingTake] = useState(false);
  const [dictating, setDictating] = useState(false);
  const [owner, setOwner] = useState<string | null>(null);
  const [discardOpen, setDiscardOpen] = useState(false);
  const [savingFromDialog, setSavingFromDialog] = useState(false);
  const [pending, setPending] = useState<PendingMark[]>([]);
  const capture = useRef<CaptureStart | null>(null);
  const micStartMs = useRef(0);
  const pathAtMeetingStart = useRef<string | null>(null);
  const stopAction = useRef<'stop' | 'transcribe' | null>(null);

  const takePath = mic.recordingFilePath;
  const isRecording = mic.isRecording;
  const isTranscribing = tr.isTranscribing;
  const config = transcriptionConfig;

  const report = useRef(onError);
  useInsertionEffect(() => {
    report.current = onError;
  });
  const append = useRef(onAppendText);
  useInsertionEffect(() => {
    append.current = onAppendText;
  });
  const deliver = useCallback((outcome: TranscriptionOutcome) => {
    if (outcome.text) append.current(outcome.text);
    else if (outcome.error) report.current(outcome.error);
  }, []);
  const needKey = useCallback(() => report.current(noTranscriptionKeyText(config.provider)), [config.provider]);
  const mark = (kind: PendingKind, heldAtMark: string | null) => setPending((p) => [...p, { kind, heldAtMark }]);

  // What the root and the workspace follow.
  useEffect(() => {
    if (mic.recordingError) report.current(mic.recordingError);
  }, [mic.recordingError]);
  const unsaved = mic.unsaved;
  useEffect(() => {
    if (unsaved) report.current(unsavedTakeText(unsaved.reason));
  }, [unsaved]);
  const available = useRef(onAudioFileAvailable);
  useInsertionEffect(() => {
    available.current = onAudioFileAvailable;
  });
  useEffect(() => {
    if (takePath) available.current?.(takePath);
  }, [takePath]);
  const stateSink = useRef(onRecordingStateChange);
  useInsertionEffect(() => {
    stateSink.current = onRecordingStateChange;
  });
  useEffect(() => {
    stateSink.current?.({ hasRecording: takePath !== null, isRecording, isTranscribing });
  }, [takePath, isRecording, isTranscribing]);

  const captureOwner = () => setOwner(recordingOwnerLabel?.trim() || null);

  const record = () => {
    captureOwner();
    setMeetingTake(false);
    void mic.startRecording();
  };

  const recordMeeting = async () => {
    if (!support.supported || meetingActive) return;
    captureOwner();
    setMeetingTake(false);
    pathAtMeetingStart.current = takePath;
    try {
      capture.current = await startSystemAudioCapture();
    } catch (e) {
      report.current(`Could not start system-audio capture: ${errorText(e)}`);
      return;
    }
    setMeetingActive(true);
    await mic.startRecording();
    micStartMs.current = Date.now();
  };

  const stop = (transcribe: boolean) => {
    if (meetingActive) {
      let action: 'stop' | 'transcribe' = transcribe ? 'transcribe' : 'stop';
      if (transcribe && !hasTranscriptionApiKey) {
        needKey();
        action = 'stop';
      }
      stopAction.current = action;
      mic.stopRecording();
      return;
    }
    if (transcribe) {
      if (!hasTranscriptionApiKey) return needKey();
      mark('ordinary', takePath);
    }
    mic.stopRecording();
  };

  // The microphone of a meeting has stopped with a new take: stop the system
  // track and mix the two.
  useEffect(() => {
    if (!meetingActive || merging || !stopAction.current || isRecording) return;
    if (!takePath || takePath === pathAtMeetingStart.current) return;
    const action = stopAction.current;
    stopAction.current = null;
    const micPath = takePath;
    const heldBefore = pathAtMeetingStart.current;
    setMerging(true);
    void (async () => {
      let mixed: string | null = null;
      try {
        const result = await stopSystemAudioCapture();
        if (typeof result.peak === 'number' && result.peak < SILENCE_PEAK) report.current(SILENT_TRACK_TEXT);
        try {
          mixed = await mixMeetingAudio(micPath, result.path, micStartMs.current - (capture.current?.startedAtEpochMs ?? result.startedAtEpochMs));
        } catch (e) {
          report.current(`Could not merge the meeting tracks (${errorText(e)}). Kept your microphone recording.`);
          void deleteTempAudio(result.path).catch(() => {});
        }
      } catch (e) {
        report.current(`The system-audio track was lost (${errorText(e)}). Kept your microphone recording.`);
      }
      capture.current = null;
      setMeetingActive(false);
      setMerging(false);
      if (mixed) {
        mic.replaceRecording(mixed);
        setMeetingTake(true);
      }
      if (action === 'transcribe') mark(mixed ? 'meeting' : 'ordinary', heldBefore);
    })();
  }, [meetingActive, merging, isRecording, takePath, mic]);

  // A meeting that ends without its take ends its system track too, whose file goes with it.
  const dropMeeting = useCallback(() => {
    setMeetingActive(false);
    stopAction.current = null;
    capture.current = null;
    void stopSystemAudioCapture()
      .then((r) => deleteTempAudio(r.path))
      .catch(() => {});
  }, []);

  // A microphone that failed during a meeting ends the meeting and its system track.
  useEffect(() => {
    if (mic.recordingError && meetingActive && !isRecording) dropMeeting();
  }, [mic.recordingError, meetingActive, isRecording, dropMeeting]);

  // A failed take leaves nothing to transcribe.
  useEffect(() => {
    if (mic.recordingError) setPending([]);
  }, [mic.recordingError]);

  const runTranscription = useCallback(
    async (kind: PendingKind, path: string) => {
      if (kind === 'meeting') deliver(await tr.transcribeMeeting(path, singleSpeakerConfig(config)));
      else if (kind === 'dictation') {
        setDictating(false);
        deliver(await tr.transcribeFile(path, singleSpeakerConfig(config)));
      } else deliver(await tr.transcribeFile(path, config));
    },
    [tr, config, deliver],
  );

  useEffect(() => {
    if (pending.length === 0) return;
    const state = { takePath, isMeetingTake: meetingTake, isRecording, isTranscribing, isMerging: merging, isDictating: dictating };
    const due = pending.find((m) => pendingIsDue(m, state));
    if (!due || !takePath) return;
    setPending((p) => p.filter((m) => m !== due));
    void runTranscription(due.kind, takePath);
  }, [pending, takePath, meetingTake, isRecording, isTranscribing, merging, dictating, runTranscription]);

  const transcribe = useCallback(() => {
    if (!takePath) return;
    if (!hasTranscriptionApiKey) return needKey();
    void runTranscription(meetingTake ? 'meeting' : 'ordinary', takePath);
  }, [takePath, hasTranscriptionApiKey, needKey, runTranscription, meetingTake]);

  const lastTranscribeRequest = useRef(transcribeRequest);
  useEffect(() => {
    if (transcribeRequest === lastTranscribeRequest.current) return;
    lastTranscribeRequest.current = transcribeRequest;
    if (takePath && !isRecording && !isTranscribing && !merging) transcribe();
  }, [transcribeRequest, takePath, isRecording, isTranscribing, merging, transcribe]);

  const clearTake = useCallback(async () => {
    await mic.clearRecording();
    setMeetingTake(false);
  }, [mic]);

  const lastClearRequest = useRef(clearRequest);
  useEffect(() => {
    if (clearRequest === lastClearRequest.current) return;
    lastClearRequest.current = clearRequest;
    if (!isRecording) void clearTake();
  }, [clearRequest, isRecording, clearTake]);

  const dictate = () => {
    if (isRecording) {
      mark('dictation', takePath);
      mic.stopRecording();
      return;
    }
    setDictating(true);
    record();
  };

  const saveCopy = async () => {
    if (!takePath) return;
    const name = copyFileName(takePath);
    const ext = name.slice(name.lastIndexOf('.') + 1);
    try {
      const dest = await pickSaveDestination(name, { name: 'Audio', extensions: [ext] });
      if (dest) await copyAudioTo(takePath, dest);
    } catch (e) {
      report.current(errorText(e));
    }
  };

  const upload = async () => {
    if (!hasTranscriptionApiKey) return needKey();
    let path: string | null;
    try {
      path = await pickFile('Select an audio file', { name: 'Audio', extensions: AUDIO_EXTENSIONS });
    } catch (e) {
      return report.current(errorText(e));
    }
    if (!path) return;
    available.current?.(path);
    deliver(await tr.transcribeFile(path, config));
  };

  // A take the back end never had: sent again, or copied where the user wants it.
  const retry = () => void mic.retrySave();
  const copyUnsaved = async () => {
    try {
      await mic.saveUnsavedCopy();
    } catch (e) {
      report.current(`Could not save a copy of the recording: ${errorText(e)}`);
    }
  };

  const discard = async () => {
    setDiscardOpen(false);
    // A meeting whose microphone take is dropped ends with its system track.
    if (meetingActive && !isRecording) dropMeeting();
    setPending([]);
    await clearTake();
    onRecordingDiscarded?.();
  };
  const saveAndDiscard = async () => {
    if (!onSaveRecordingToVault) return;
    setSavingFromDialog(true);
    try {
      if (await onSaveRecordingToVault()) {
        await clearTake();
        onRecordingDiscarded?.();
      }
    } finally {
      setSavingFromDialog(false);
      setDiscardOpen(false);
    }
  };

  // A take on its way to the back end, or kept after it failed, holds the recorder until it is settled.
  const holding = unsaved !== null || mic.handingOver;
  const busy = isRecording || merging || holding;
  const dictationRecording = dictating && isRecording;
  const noKeyTip = 'Add a transcription API key in Settings';
  return (
    <div className={`session-recorder ${className}`.trim()}>
      {isRecording && (
        <span className="recorder-live" role="timer" aria-label={`Recording ${clock(mic.recordingDuration)}`}>
          <span className="recorder-dot" aria-hidden />
          {clock(mic.recordingDuration)}
          <LiveWaveform stream={mic.mediaStream} />
          {meetingActive && (
            <span className="recorder-badge" title="Recording both your microphone and the computer's audio (the other participant).">
              Meeting
            </span>
          )}
        </span>
      )}
      {merging && (
        <span className="recorder-merging" role="status">
          <Loader2 size={14} className="spin" aria-hidden />
          Merging meeting tracks...
        </span>
      )}
      {takePath && !busy && (
        <span
          className="recorder-held"
          title={`A recording is held for this session (temporary file, not yet saved).${meetingTake ? ' Meeting take: mic = left channel, participant = right channel.' : ''} Temp file: ${takePath}`}
        >
          {meetingTake ? 'Meeting' : 'Recording'} · {owner ?? 'unassigned'}
          <button
            type="button"
            className="icon-plain recorder-discard"
            aria-label="Discard held recording"
            title={isTranscribing ? "Can't discard while transcribing" : 'Discard this recording (deletes the temporary audio file)'}
            disabled={isTranscribing}
            onClick={() => setDiscardOpen(true)}
          >
            <X size={14} aria-hidden />
          </button>
        </span>
      )}
      {unsaved && !isRecording && (
        <span className="recorder-unsaved" role="group" aria-label="Unsaved recording" title={unsavedTakeText(unsaved.reason)}>
          <span className="recorder-unsaved-text">Recording not saved ({sizeText(unsaved.size)})</span>
          <button type="button" className="btn btn-primary" onClick={retry} disabled={mic.handingOver}>
            {mic.handingOver ? <Loader2 size={14} className="spin" aria-hidden /> : <RotateCcw size={14} aria-hidden />}
            {mic.handingOver ? 'Saving…' : 'Try again'}
          </button>
          <button type="button" className="btn btn-secondary" onClick={() => void copyUnsaved()} disabled={mic.handingOver}>
            <Save size={14} aria-hidden />
            Save a copy
          </button>
          <button
            type="button"
            className="icon-plain recorder-discard"
            aria-label="Discard unsaved recording"
            title="Discard this recording: it has not been saved anywhere"
            disabled={mic.handingOver}
            onClick={() => setDiscardOpen(true)}
          >
            <X size={14} aria-hidden />
          </button>
        </span>
      )}
      {shown.record && !dictating && !busy && (
        <button type="button" className="btn btn-secondary" onClick={record} disabled={isTranscribing}>
          <Mic size={14} aria-hidden />
          Record
        </button>
      )}
      {shown.meeting && !dictating && !busy && (
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => void recordMeeting()}
          disabled={isTranscribing || !support.supported}
          title={support.supported ? MEETING_TIP : support.reason ?? 'Meeting recording is not available on this machine.'}
        >
          <Users size={14} aria-hidden />
          Record Online Meeting
        </button>
      )}
      {isRecording && !dictating && (
        <>
          <button type="button" className="btn btn-secondary" onClick={() => stop(false)} title="Stop recording (keep the audio, transcribe later)">
            <Square size={14} aria-hidden />
            Stop
          </button>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => stop(true)}
            disabled={!hasTranscriptionApiKey}
            title={hasTranscriptionApiKey ? 'Stop and transcribe this recording now' : noKeyTip}
          >
            <Wand2 size={14} aria-hidden />
            Stop &amp; Transcribe
          </button>
        </>
      )}
      {shown.dictate && (!isRecording || dictationRecording) && (
        <button
          type="button"
          className={`btn ${dictationRecording ? 'btn-danger' : 'btn-secondary'}`}
          onClick={dictate}
          disabled={!hasTranscriptionApiKey || merging || (holding && !isRecording) || (isTranscribing && !dictating)}
          title={!hasTranscriptionApiKey ? 'Add a transcription API key in Settings to dictate' : dictationRecording ? 'Stop dictation and auto-transcribe' : 'Dictate — speak and the text appears in the field'}
        >
          <MicVocal size={14} aria-hidden />
          {dictationRecording ? 'Stop Dictation' : dictating && isTranscribing ? 'Transcribing...' : 'Dictate'}
        </button>
      )}
      <button
        type="button"
        className="btn btn-secondary"
        onClick={transcribe}
        disabled={!takePath || isTranscribing || !hasTranscriptionApiKey || merging}
        title={!hasTranscriptionApiKey ? noKeyTip : takePath ? 'Transcribe the current recording' : 'Record audio first to enable transcription'}
      >
        {isTranscribing ? <Loader2 size={14} className="spin" aria-hidden /> : <Wand2 size={14} aria-hidden />}
        {isTranscribing ? 'Transcribing...' : 'Transcribe'}
      </button>
      {takePath && !dictating && !merging && (
        <button type="button" className="btn btn-secondary" onClick={() => void saveCopy()} title={`Save a copy of the recording. Temp file: ${takePath}`}>
          <Save size={14} aria-hidden />
          Save Copy
        </button>
      )}
      {shown.upload && !dictating && (
        <button
          type="button"
          className="btn btn-secondary"
          onClick={() => void upload()}
          disabled={isTranscribing || isRecording || merging || holding || !hasTranscriptionApiKey}
          title="Upload an audio file for transcription"
        >
          <Upload size={14} aria-hidden />
          {isTranscribing && !takePath ? 'Transcribing...' : 'Upload Audio'}
        </button>
      )}
      <DiscardRecordingDialog
        isOpen={discardOpen}
        isSaving={savingFromDialog}
        canSave={!!onSaveRecordingToVault}
        onCancel={() => setDiscardOpen(false)}
        onDiscard={() => void discard()}
        onSaveAndDiscard={() => void saveAndDiscard()}
      />
    </div>
  );
}
