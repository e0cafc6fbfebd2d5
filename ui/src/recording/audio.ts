// Audio files, the transcription settings the recorder and the root pass
// around, and the texts both show.

export const AUDIO_EXTENSIONS = ['mp3', 'wav', 'm4a', 'ogg', 'flac', 'webm'] as const;

/** The lower-cased text after the last "." (the whole path when it has none). */
export function extensionOf(path: string): string {
  const dot = path.lastIndexOf('.');
  return (dot < 0 ? path : path.slice(dot + 1)).toLowerCase();
}

export function isSupportedAudio(path: string): boolean {
  return (AUDIO_EXTENSIONS as readonly string[]).includes(extensionOf(path));
}

export function unsupportedFormatText(path: string): string {
  return `Unsupported file format: .${extensionOf(path) || 'unknown'}. Supported formats: ${AUDIO_EXTENSIONS.join(', ')}.`;
}

export interface TranscriptionConfig {
  provider: string;
  model: string;
  apiKey: string;
  maxFileSizeMb: number;
  endpoint: string;
}

export const noTranscriptionKeyText = (provider: string) =>
  `Please provide an API key for ${provider} in the settings to use transcription.`;

/** The part of the settings document the transcription config is read from. */
export interface TranscriptionSettings {
  transcriptionProvider?: string | null;
  transcriptionModel?: string | null;
  transcriptionMaxFileSize?: number | null;
  llm?: { credentials?: Record<string, { apiKey?: string | null; endpoint?: string | null } | undefined> | null } | null;
}

export const CLOUD_PROVIDER = 'orvane-cloud';
export const DEFAULT_TRANSCRIPTION_MODEL = 'transcribing_diarization';
export const SINGLE_SPEAKER_MODEL = 'transcribing';

export function transcriptionConfigFrom(settings: TranscriptionSettings): TranscriptionConfig {
  const provider = settings.transcriptionProvider || CLOUD_PROVIDER;
  const credentials = settings.llm?.credentials ?? {};
  return {
    provider,
    model: settings.transcriptionModel || DEFAULT_TRANSCRIPTION_MODEL,
    apiKey: credentials[provider]?.apiKey ?? '',
    maxFileSizeMb: settings.transcriptionMaxFileSize ?? 15,
    endpoint: credentials[CLOUD_PROVIDER]?.endpoint ?? '',
  };
}

/** Dictations and meeting halves have one speaker each: the cloud's single-speaker engine serves them. */
export function singleSpeakerConfig(config: TranscriptionConfig): TranscriptionConfig {
  return config.provider === CLOUD_PROVIDER ? { ...config, model: SINGLE_SPEAKER_MODEL } : config;
}

/** The default file name of "Save Copy": UTC time, whatever the local zone. */
export function copyFileName(takePath: string, now: Date = new Date()): string {
  const name = takePath.slice(Math.max(takePath.lastIndexOf('/'), takePath.lastIndexOf('\\')) + 1);
  const dot = name.lastIndexOf('.');
  const ext = dot < 0 || dot === name.length - 1 ? 'webm' : name.slice(dot + 1);
  const stamp = now.toISOString().replace(/[:T]/g, '-').slice(0, 19);
  return `orvane_recording_${stamp}.${ext}`;
}
