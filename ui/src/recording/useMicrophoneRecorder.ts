// A take from the microphone, handed to the back end as a temporary recording.
import { useCallback, useEffect, useRef, useState } from 'react';
import { deleteTempAudio, saveTempAudio } from './api';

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

// The web view's sources report no rate unless one is asked for, and then
// record nothing; 48 kHz is what microphones deliver.
const MICROPHONE: MediaStreamConstraints = { audio: { sampleRate: 48000 } };

export function useMicrophoneRecorder() {
  const [isRecording, setIsRecording] = useState(false);
  const [recordingDuration, setRecordingDuration] = useState(0);
  const [recordingFilePath, setRecordingFilePath] = useState<string | null>(null);
  const [recordingError, setRecordingError] = useState<string | null>(null);
  const [mediaStream, setMediaStream] = useState<MediaStream | null>(null);

  const recorder = useRef<MediaRecorder | null>(null);
  const stream = useRef<MediaStream | null>(null);
  const pieces = useRef<Blob[]>([]);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  const startedAt = useRef(0);
  // Only takes this hook wrote are its to delete; a path handed in is not.
  const owned = useRef<string | null>(null);
  // A cleared take is not saved when its recorder reports the stop.
  const discardNext = useRef(false);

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
      const format = chooseRecordingFormat((t) => MediaRecorder.isTypeSupported(t));
      const rec = format.mimeType ? new MediaRecorder(s, { mimeType: format.mimeType }) : new MediaRecorder(s);
      pieces.current = [];
      discardNext.current = false;
      rec.ondataavailable = (e) => {
        if (e.data && e.data.size > 0) pieces.current.push(e.data);
      };
      rec.onstop = async () => {
        stopTimer();
        const blob = new Blob(pieces.current, { type: format.mimeType ?? 'audio/webm' });
        pieces.current = [];
        stopStream();
        if (discardNext.current) {
          discardNext.current = false;
          setIsRecording(false);
          return;
        }
        try {
          const bytes = new Uint8Array(await blob.arrayBuffer());
          const path = await saveTempAudio(base64OfBytes(bytes), format.extension);
          owned.current = path;
          setRecordingFilePath(path);
        } catch (e) {
          setRecordingError(e instanceof Error && e.message ? e.message : 'Failed to save recording');
        } finally {
          setIsRecording(false);
        }
      };
      recorder.current = rec;
      rec.start(1000);
      setIsRecording(true);
      startedAt.current = Date.now();
      setRecordingDuration(0);
      timer.current = setInterval(() => setRecordingDuration(Math.floor((Date.now() - startedAt.current) / 1000)), 1000);
    } catch (e) {
      stopStream();
      setRecordingError(microphoneErrorText(e));
    }
  }, []);

  const stopRecording = useCallback(() => {
    if (recorder.current?.state === 'recording') recorder.current.stop();
  }, []);

  const clearRecording = useCallback(() => {
    stopTimer();
    stopStream();
    if (recorder.current?.state === 'recording') {
      discardNext.current = true;
      recorder.current.stop();
    }
    if (owned.current) void deleteTempAudio(owned.current).catch(() => {});
    owned.current = null;
    setRecordingFilePath(null);
    recorder.current = null;
    pieces.current = [];
    setIsRecording(false);
    setRecordingDuration(0);
    setRecordingError(null);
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
