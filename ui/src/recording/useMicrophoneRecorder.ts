// A take from the microphone, handed to the back end as a temporary recording.
import { useCallback, useEffect, useRef, useState } from 'react';
import { deleteTempAudio, saveTempAudio } from './api';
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

/** Standard Base64 of the bytes, in slices small enough for the argument list. */
export function base64OfBytes(bytes: Uint8Array): string {
  let bin = '';
  for (let i = 0; i < bytes.length; i += 0x8000) bin += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(bin);
}

type TakeFile = Promise<{ bytes: Uint8Array; extension: string }>;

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
    return { stop: () => finish(pcm.stop().then((bytes) => ({ bytes, extension: 'wav' }))), cancel: () => pcm.cancel() };
  }
  const rec = format.mimeType ? new MediaRecorder(stream, { mimeType: format.mimeType }) : new MediaRecorder(stream);
  const pieces: Blob[] = [];
  let dropped = false;
  rec.ondataavailable = (e) => {
    if (e.data && e.data.size > 0) pieces.push(e.data);
  };
  rec.onstop = () => {
    if (dropped) return;
    const blob = new Blob(pieces, { type: format.mimeType ?? 'audio/webm' });
    finish(blob.arrayBuffer().then((b) => ({ bytes: new Uint8Array(b), extension: format.extension })));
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

  const stream = useRef<MediaStream | null>(null);
  // The running take: `stop` ends it with its file's bytes and extension, `cancel` drops it.
  const take = useRef<{ stop(): void; cancel(): void } | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const startedAt = useRef(0);
  // Only takes this hook wrote are its to delete; a path handed in is not.
  const owned = useRef<string | null>(null);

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
        try {
          const { bytes, extension } = await file;
          const path = await saveTempAudio(base64OfBytes(bytes), extension);
          owned.current = path;
          setRecordingFilePath(path);
        } catch (e) {
          setRecordingError(e instanceof Error && e.message ? e.message : 'Failed to save recording');
        } finally {
          setIsRecording(false);
        }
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
  }, []);

  const stopRecording = useCallback(() => take.current?.stop(), []);

  // Resolves once the take is gone: its file first, then the path shown, so
  // that nothing reads as discarded while its file is still on disk.
  const clearRecording = useCallback(async () => {
    stopTimer();
    take.current?.cancel();
    take.current = null;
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
    isRecording,
    recordingDuration,
    recordingFilePath,
    recordingError,
    mediaStream,
    hasRecording: recordingFilePath !== null,
  };
}
