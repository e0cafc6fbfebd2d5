// The settings dialog's working copy of the model settings and its operations.
import { useMemo, type Dispatch, type SetStateAction } from 'react';
import { ProductConfig, type LlmSettings, type ModelProfile } from '../defaults/productConfig';
import { newId } from '../shared/ids';
import { modelOptions, type ModelOption } from './catalogue';
import { credentialOf } from './settingsState';

const LARGEST_TOKENS: Readonly<Record<string, number>> = { anthropic: 128000, groq: 8192, ollama: 32000, 'orvane-cloud': 128000 };

export function setCredentialField(llm: LlmSettings, provider: string, field: 'apiKey' | 'endpoint', value: string): LlmSettings {
  return { ...llm, credentials: { ...llm.credentials, [provider]: { ...credentialOf(llm, provider), [field]: value } } };
}

export function addProfile(llm: LlmSettings): { llm: LlmSettings; id: string } {
  const provider = ProductConfig.llm.visibleProviders[0] ?? 'orvane-cloud';
  const first = modelOptions(provider, null)[0];
  const p: ModelProfile = { id: newId(), name: 'New Profile', provider, model: first?.id ?? '', maxTokens: first?.maxTokens ?? 8192, temperature: 0.5 };
  return { llm: { ...llm, profiles: [...llm.profiles, p] }, id: p.id };
}

export function deleteProfile(llm: LlmSettings, id: string): LlmSettings {
  if (llm.profiles.length <= 1 || id === llm.activeProfileId) return llm;
  return { ...llm, profiles: llm.profiles.filter((p) => p.id !== id) };
}

export function updateProfile(llm: LlmSettings, id: string, changes: Partial<ModelProfile>): LlmSettings {
  const profiles = llm.profiles.map((p) => {
    if (p.id !== id) return p;
    const next = { ...p, ...changes };
    if (next.promptId === '') delete next.promptId;
    return next;
  });
  return { ...llm, profiles };
}

export function changeProvider(llm: LlmSettings, id: string, provider: string, live: readonly ModelOption[] | null): LlmSettings {
  const first = modelOptions(provider, live)[0];
  return updateProfile(llm, id, { provider, model: first?.id ?? '', maxTokens: first?.maxTokens ?? LARGEST_TOKENS[provider] ?? 4096 });
}

export interface WorkingOps {
  setApiKey: (provider: string, key: string) => void;
  setEndpoint: (provider: string, endpoint: string) => void;
  setActiveProfile: (id: string) => void;
  /** Gives the new profile's id, for the editor to open it. */
  addProfile: () => string;
  deleteProfile: (id: string) => void;
  updateProfile: (id: string, changes: Partial<ModelProfile>) => void;
  changeProvider: (id: string, provider: string) => void;
}

export function useWorkingOps(
  llm: LlmSettings,
  setLlm: Dispatch<SetStateAction<LlmSettings>>,
  live: readonly ModelOption[] | null,
): WorkingOps {
  return useMemo(
    () => ({
      setApiKey: (provider, key) => setLlm((l) => setCredentialField(l, provider, 'apiKey', key)),
      setEndpoint: (provider, endpoint) => setLlm((l) => setCredentialField(l, provider, 'endpoint', endpoint)),
      setActiveProfile: (id) => setLlm((l) => ({ ...l, activeProfileId: id })),
      addProfile: () => {
        const made = addProfile(llm);
        setLlm(made.llm);
        return made.id;
      },
      deleteProfile: (id) => setLlm((l) => deleteProfile(l, id)),
      updateProfile: (id, changes) => setLlm((l) => updateProfile(l, id, changes)),
      changeProvider: (id, provider) => setLlm((l) => changeProvider(l, id, provider, live)),
    }),
    [llm, setLlm, live],
  );
}
