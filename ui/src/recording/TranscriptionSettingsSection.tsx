// The Settings dialog's "Transcription" section, over the dialog's working copies.
import { useId } from 'react';
import './recording.css';

export interface TranscriptionSettingsValue {
  transcriptionProvider: string;
  transcriptionModel: string;
  transcriptionMaxFileSize: number;
}

export interface TranscriptionSettingsSectionProps {
  value: TranscriptionSettingsValue;
  onChange: (patch: Partial<TranscriptionSettingsValue>) => void;
}

const WHISPER_MODELS = [
  ['whisper-large-v3', 'Whisper Large v3'],
  ['whisper-large-v3-turbo', 'Whisper Large v3 Turbo'],
  ['distil-whisper-large-v3-en', 'Distil Whisper Large v3 (EN)'],
] as const;
const CLOUD_ENGINES = [
  ['transcribing', 'Whisper — single speaker'],
  ['transcribing_diarization', 'Voxtral — speaker labels (recommended)'],
  ['transcribing_dia2', 'Scribe — speaker labels'],
] as const;
const MODEL_OF_PROVIDER: Record<string, string> = { 'orvane-cloud': 'transcribing_diarization', groq: 'whisper-large-v3-turbo' };

export function TranscriptionSettingsSection({ value, onChange }: TranscriptionSettingsSectionProps) {
  const id = useId();
  const provider = value.transcriptionProvider;
  const chooseProvider = (next: string) => {
    const model = MODEL_OF_PROVIDER[next];
    onChange(model ? { transcriptionProvider: next, transcriptionModel: model } : { transcriptionProvider: next });
  };
  return (
    <section className="settings-section" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="settings-heading">
        Transcription
      </h3>
      <label className="field-label" htmlFor={`${id}-provider`}>
        Provider
      </label>
      <select id={`${id}-provider`} className="form-input" value={provider} onChange={(e) => chooseProvider(e.target.value)}>
        <option value="orvane-cloud">Orvane Cloud</option>
        {provider === 'groq' && <option value="groq">Groq (Whisper)</option>}
        <option value="openai" disabled>
          OpenAI (Coming Soon)
        </option>
      </select>
      {provider === 'groq' && (
        <>
          <label className="field-label" htmlFor={`${id}-model`}>
            Whisper Model
          </label>
          <select id={`${id}-model`} className="form-input" value={value.transcriptionModel} onChange={(e) => onChange({ transcriptionModel: e.target.value })}>
            {WHISPER_MODELS.map(([v, label]) => (
              <option key={v} value={v}>
                {label}
              </option>
            ))}
          </select>
        </>
      )}
      <label className="field-label" htmlFor={`${id}-size`}>
        Max Chunk Size
      </label>
      <div className="settings-slider">
        <input
          id={`${id}-size`}
          type="range"
          min={1}
          max={25}
          step={1}
          value={value.transcriptionMaxFileSize}
          onChange={(e) => onChange({ transcriptionMaxFileSize: Number(e.target.value) })}
        />
        <span>{value.transcriptionMaxFileSize}MB</span>
      </div>
      {provider === 'orvane-cloud' && (
        <>
          <label className="field-label" htmlFor={`${id}-engine`}>
            Transcription Engine
          </label>
          <select id={`${id}-engine`} className="form-input" value={value.transcriptionModel} onChange={(e) => onChange({ transcriptionModel: e.target.value })}>
            {CLOUD_ENGINES.map(([v, label]) => (
              <option key={v} value={v}>
                {label}
              </option>
            ))}
          </select>
          <p className="recorder-note">
            Voxtral and Scribe identify who said what — best for sessions with person dialogue. Whisper is single-speaker and a bit
            cheaper.
          </p>
        </>
      )}
    </section>
  );
}
