// A take from the microphone, handed to the back end as a temporary recording.
// The take is sent as a file, never inside a command; until the back end has
// it, the page keeps it: a failed hand-over is shown with its reason and can
// be tried again, saved as a copy or discarded, never dropped by itself.
import { useCallback, useEffect, useRef, useState } from 'react';
import { transport, upload } from '../bridge';
import { errorText } from '../shared/errorText';
import { copyFileName } from './audio';
import { deleteTempAudio, pickSaveDestination } from './api';
import { startPcmTake } from './pcmRecorder';

export const RECORDING_FORMATS: readonly { mimeType: string; extension: string }[] = [
  { mimeType: 'audio/webm;codecs=opus', extension: 'webm' },
  { mimeType: 'audio/webm', extension: 'webm' },
  { mimeType: 'audio/ogg;codecs=opus', extension: 'ogg' },
  { mimeType: 'audio/mp4', extension: 'm4a' },
];

/** The first format the web view's recorder supports; none gives the recorder's default. */
export function chooseRecordingFormat(isSupported: (mimeType: string) => boolean): { mimeType: string | null; extension: string } {
  const found = RECORDING_FORMATS.find((f) => isSupported(f.mimeType));
  return found ? { mimeType: found.mimeType, extension: found.extension } : { mimeType: null, extension: 'webm' };
}

/** MP4 from the recorder loses the take's first second and short takes whole: those are recorded as PCM. */
export function recordsWithMediaRecorder(mimeType: string | null): boolean {
  return mimeType !== null && mimeType !== 'audio/mp4';
}

export function microphoneErrorText(error: unknown): string {
  const message =
    error instanceof Error || (typeof error === 'object' && error !== null && 'message' in error)
      ? String((error as { message?: unknown }).message ?? '')
      : typeof error === 'string'
        ? error
        : '';
  const name = typeof error === 'object' && error !== null ? String((error as { name?: unknown }).name ?? '') : '';
  const both = `${name} ${message}`;
  if (/Permission denied|NotAllowedError/.test(both))
    return 'Microphone access denied. Please allow microphone access in System Settings.';
  if (/NotFoundError|no audio input/.test(both)) return 'No microphone found. Please connect a microphone.';
  return message || 'Failed to access microphone';
}

/** A finished take as the page holds it until the back end has it. */
export interface Take {
  blob: Blob;
  extension: string;
}
type TakeFile = Promise<Take>;

/** A take the back end did not confirm, and why. */
export interface UnsavedTake {
  reason: string;
  /** The take's size in bytes. */
  size: number;
}

export const unsavedTakeText = (reason: string) => {
  // A reason from the network ("Failed to fetch") has no full stop of its own.
  const sentence = /[.!?]$/.test(reason.trim()) ? reason.trim() : `${reason.trim()}.`;
  return `The recording could not be saved: ${sentence} It is kept here until you try again, save a copy or discard it.`;
};

/** Hands a take to the browser as a download: the served page's copy of a take its server could not keep. */
function downloadTake(take: Take): void {
  const url = URL.createObjectURL(take.blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = copyFileName(`take.${take.extension}`);
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has its bytes once it has started.
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}

/**
 * Starts a take of the stream; `onHearing` runs when it starts to hold sound,
 * `finish` gets its file once it is stopped. A recorder that writes WebM or
 * Ogg records; one that only writes MP4 (or none) gives way to PCM through
 * Web Audio.
 */
async function startTake(
  stream: MediaStream,
  onHearing: () => void,
  finish: (file: TakeFile) => void,
): Promise<{ stop(): void; cancel(): void }> {
  const format = typeof MediaRecorder === 'undefined' ? null : chooseRecordingFormat((t) => MediaRecorder.isTypeSupported(t));
  if (!format || !recordsWithMediaRecorder(format.mimeType)) {
    const pcm = await startPcmTake(stream, onHearing);
    return { stop: () => finish(pcm.stop().then((blob) => ({ blob, extension: 'wav' }))), cancel: () => pcm.cancel() };
  }
  const rec = format.mimeType ? new MediaRecorder(stream, { mimeType: format.mimeType }) : new MediaRecorder(stream);
  const pieces: Blob[] = [];
  let dropped = false;
  rec.ondataavailable = (e) => {
    if (e.data && e.data.size > 0) pieces.push(e.data);
  };
  rec.onstop = () => {
    if (dropped) return;
    // The pieces are blobs already: the take is made of them, not copied.
    finish(Promise.resolve({ blob: new Blob(pieces, { type: format.mimeType ?? 'audio/webm' }), extension: format.extension }));
  };
  rec.onstart = onHearing;
  rec.start(1000);
  return {
    stop: () => rec.state === 'recording' && rec.stop(),
    cancel: () => {
      dropped = true;
      if (rec.state === 'recording') rec.stop();
    },
  };
}

// The web view's sources report no rate unless one is asked for, and then
// record nothing; 48 kHz is what microphones deliver.
const MICROPHONE: MediaStreamConstraints = { audio: { sampleRate: 48000 } };

export function useMicrophoneRecorder() {
  const [isRecording, setIsRecording] = useState(false);
  const [recordingDuration, setRecordingDuration] = useState(0);
  const [recordingFilePath, setRecordingFilePath] = useState<string | null>(null);
  const [recordingError, setRecordingError] = useState<string | null>(null);
  const [mediaStream, setMediaStream] = useState<MediaStream | null>(null);
  const [unsaved, setUnsaved] = useState<UnsavedTake | null>(null);
  const [handingOver, setHandingOver] = useState(false);

  const stream = useRef<MediaStream | null>(null);
  // The running take: `stop` ends it with its file's bytes and extension, `cancel` drops it.
  const take = useRef<{ stop(): void; cancel(): void } | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const startedAt = useRef(0);
  // Only takes this hook wrote are its to delete; a path handed in is not.
  const owned = useRef<string | null>(null);
  // The take the back end has not confirmed yet.
  const kept = useRef<Take | null>(null);

  // Resolves once the back end has the take, or it is kept with the reason.
  const handOver = useCallback(async (t: Take) => {
    kept.current = t;
    setHandingOver(true);
    try {
      const path = await upload(t.blob, { take: t.extension });
      // A take discarded meanwhile is not brought back.
      if (kept.current !== t) {
        void deleteTempAudio(path).catch(() => {});
        return;
      }
      kept.current = null;
      owned.current = path;
      setUnsaved(null);
      setRecordingFilePath(path);
    } catch (e) {
      if (kept.current === t) setUnsaved({ reason: errorText(e), size: t.blob.size });
    } finally {
      setHandingOver(false);
    }
  }, []);

  const stopTimer = () => {
    if (timer.current) clearInterval(timer.current);
    timer.current = null;
  };
  const stopStream = () => {
    stream.current?.getTracks().forEach((t) => t.stop());
    stream.current = null;
    setMediaStream(null);
  };

  useEffect(
    () => () => {
      stopTimer();
      take.current?.cancel();
      stream.current?.getTracks().forEach((t) => t.stop());
    },
    [],
  );

  const startRecording = useCallback(async () => {
    setRecordingError(null);
    try {
      const s = await navigator.mediaDevices.getUserMedia(MICROPHONE);
      stream.current = s;
      setMediaStream(s);
      const finish = async (file: TakeFile) => {
        stopTimer();
        stopStream();
        take.current = null;
        let t: Take;
        try {
          t = await file;
        } catch (e) {
          setRecordingError(e instanceof Error && e.message ? e.message : 'Failed to save recording');
          setIsRecording(false);
          return;
        }
        await handOver(t);
        setIsRecording(false);
      };
      // The timer counts what the take holds: from its first sound, which a
      // loaded machine may deliver a while after the stream has opened.
      const hearing = () => {
        if (take.current !== started || timer.current) return;
        startedAt.current = Date.now();
        timer.current = setInterval(() => setRecordingDuration(Math.floor((Date.now() - startedAt.current) / 1000)), 1000);
      };
      const started = await startTake(s, hearing, finish);
      take.current = started;
      setRecordingDuration(0);
      setIsRecording(true);
    } catch (e) {
      stopStream();
      setRecordingError(microphoneErrorText(e));
    }
  }, [handOver]);

  const stopRecording = useCallback(() => take.current?.stop(), []);

  /** Sends the kept take again. */
  const retrySave = useCallback(async () => {
    if (kept.current) await handOver(kept.current);
  }, [handOver]);

  /**
   * A copy of the kept take where the user wants it: the served page's
   * browser downloads it; the window writes it where the save dialog
   * points. Resolves once it is written (or the dialog was cancelled).
   */
  const saveUnsavedCopy = useCallback(async () => {
    const t = kept.current;
    if (!t) return;
    if (transport() === 'http') return downloadTake(t);
    const name = copyFileName(`take.${t.extension}`);
    const dest = await pickSaveDestination(name, { name: 'Audio', extensions: [t.extension] });
    if (dest) await upload(t.blob, { copyTo: dest });
  }, []);

  // Resolves once the take is gone: its file first, then the path shown, so
  // that nothing reads as discarded while its file is still on disk.
  const clearRecording = useCallback(async () => {
    stopTimer();
    take.current?.cancel();
    take.current = null;
    kept.current = null;
    setUnsaved(null);
    stopStream();
    setIsRecording(false);
    setRecordingDuration(0);
    setRecordingError(null);
    const path = owned.current;
    if (path) await deleteTempAudio(path).catch(() => {});
    if (owned.current === path) owned.current = null;
    // A take started meanwhile keeps what it has.
    setRecordingFilePath((held) => (path === null || held === path ? null : held));
  }, []);

  /** A take made elsewhere from this one (a meeting mix); `ours` when it is a temporary recording. */
  const replaceRecording = useCallback((path: string, ours = true) => {
    owned.current = ours ? path : null;
    setRecordingFilePath(path);
  }, []);

  return {
    startRecording,
    stopRecording,
    clearRecording,
    replaceRecording,
    retrySave,
    saveUnsavedCopy,
    unsaved,
    handingOver,
    isRecording,
    recordingDuration,
    recordingFilePath,
    recordingError,
    mediaStream,
    hasRecording: recordingFilePath !== null,
  };
}
