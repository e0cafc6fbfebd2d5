// Audio files and meeting takes into text, with the state a view shows.
import { useCallback, useState } from 'react';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import {
  AUDIO_EXTENSIONS,
  isSupportedAudio,
  noTranscriptionKeyText,
  unsupportedFormatText,
  type TranscriptionConfig,
} from './audio';
import { deleteTempAudio, pickFile, splitMeetingAudio, transcribeAudio } from './api';
import { formatTranscript, mergeMeetingTranscripts } from './transcript';

export interface TranscriptionOutcome {
  text: string | null;
  error?: string;
}

const requestOf = (path: string, config: TranscriptionConfig) => ({
  provider: config.provider,
  model: config.model,
  apiKey: config.apiKey,
  filePath: path,
  maxFileSizeMb: config.maxFileSizeMb,
  endpoint: config.endpoint === '' ? null : config.endpoint,
});

export function useTranscription() {
  const [isTranscribing, setIsTranscribing] = useState(false);
  const [transcriptionResult, setTranscriptionResult] = useState('');
  const [transcriptionError, setTranscriptionError] = useState('');

  const failWith = useCallback((error: string): TranscriptionOutcome => {
    setTranscriptionError(error);
    return { text: null, error };
  }, []);

  const transcribePath = useCallback(
    async (path: string, config: TranscriptionConfig): Promise<TranscriptionOutcome> => {
      if (!isSupportedAudio(path)) return failWith(unsupportedFormatText(path));
      setIsTranscribing(true);
      setTranscriptionError('');
      try {
        const text = formatTranscript(await transcribeAudio(requestOf(path, config)));
        setTranscriptionResult(text);
        return { text };
      } catch (e) {
        logger.error('Transcription failed:', e);
        return failWith(errorText(e));
      } finally {
        setIsTranscribing(false);
      }
    },
    [failWith],
  );

  const transcribeFile = useCallback(
    async (path: string, config: TranscriptionConfig): Promise<TranscriptionOutcome> => {
      if (!config.apiKey) return failWith(noTranscriptionKeyText(config.provider));
      return transcribePath(path, config);
    },
    [failWith, transcribePath],
  );

  const transcribeAudioFile = useCallback(
    async (config: TranscriptionConfig): Promise<TranscriptionOutcome> => {
      if (!config.apiKey) return failWith(noTranscriptionKeyText(config.provider));
      let path: string | null;
      try {
        path = await pickFile('Select an audio file', { name: 'Audio', extensions: AUDIO_EXTENSIONS });
      } catch (e) {
        logger.error('File dialog failed:', e);
        return { text: null, error: errorText(e) };
      }
      if (!path) return { text: null };
      return transcribePath(path, config);
    },
    [failWith, transcribePath],
  );

  const transcribeMeeting = useCallback(
    async (mixedPath: string, config: TranscriptionConfig): Promise<TranscriptionOutcome> => {
      if (!config.apiKey) return failWith(noTranscriptionKeyText(config.provider));
      setIsTranscribing(true);
      setTranscriptionError('');
      let halves: { localPath: string; remotePath: string } | null = null;
      try {
        halves = await splitMeetingAudio(mixedPath);
        const [local, remote] = await Promise.all([
          transcribeAudio(requestOf(halves.localPath, config)),
          transcribeAudio(requestOf(halves.remotePath, config)),
        ]);
        const text = formatTranscript(mergeMeetingTranscripts(local, remote));
        setTranscriptionResult(text);
        return { text };
      } catch (e) {
        logger.error('Meeting transcription failed:', e);
        return failWith(errorText(e));
      } finally {
        // The halves are ours; the mixed take stays the held recording.
        if (halves) {
          for (const p of [halves.localPath, halves.remotePath]) void deleteTempAudio(p).catch(() => {});
        }
        setIsTranscribing(false);
      }
    },
    [failWith],
  );

  const clearTranscription = useCallback(() => {
    setTranscriptionResult('');
    setTranscriptionError('');
  }, []);

  return {
    transcribeAudio: transcribeAudioFile,
    transcribeFile,
    transcribeMeeting,
    clearTranscription,
    isTranscribing,
    transcriptionResult,
    transcriptionError,
  };
}
