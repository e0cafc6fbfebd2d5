// What this build offers, and the model profiles and credentials a fresh installation starts with.

export const ProductConfig = {
  llm: {
    visibleProviders: ['orvane-cloud', 'ollama'] as readonly string[],
    defaultActiveProfileId: 'default-orvane-cloud',
  },
  vault: { sidebarOpenByDefault: false },
  features: { sickLeaveTracking: true, professionalRegistration: true },
} as const;

export interface ModelProfile {
  id: string;
  name: string;
  provider: string;
  model: string;
  maxTokens: number;
  temperature: number;
  thinking?: 'adaptive' | 'off';
  effort?: 'low' | 'medium' | 'high' | 'max';
  extendedContext?: boolean;
  promptId?: string;
}

export interface ProviderCredential {
  apiKey: string;
  endpoint?: string;
}

export interface LlmSettings {
  activeProfileId: string;
  credentials: Record<string, ProviderCredential>;
  profiles: ModelProfile[];
}

export const DefaultProfiles: readonly ModelProfile[] = [
  { id: 'default-anthropic', name: 'Claude Opus 4.7', provider: 'anthropic', model: 'claude-opus-4-7', maxTokens: 128000, temperature: 0.4 },
  {
    id: 'default-anthropic-1m',
    name: 'Claude Opus 4.7 (1M context)',
    provider: 'anthropic',
    model: 'claude-opus-4-7',
    maxTokens: 128000,
    temperature: 0.4,
    extendedContext: true,
  },
  { id: 'default-groq', name: 'Llama 3.3 70B (Groq)', provider: 'groq', model: 'llama-3.3-70b-versatile', maxTokens: 8192, temperature: 0.5 },
  { id: 'default-ollama', name: 'Llama 3 (Local)', provider: 'ollama', model: 'llama3', maxTokens: 4096, temperature: 0.7 },
  { id: 'default-orvane-cloud', name: 'Orvane Cloud (Opus 5)', provider: 'orvane-cloud', model: 'claude-opus-5', maxTokens: 16384, temperature: 0.4 },
];

/** The local model server on this machine; its "key" field holds the address. */
export const DEFAULT_OLLAMA_ADDRESS = 'http://127.0.0.1:11434';

export const DefaultCredentials: Readonly<Record<string, Readonly<ProviderCredential>>> = {
  anthropic: { apiKey: '' },
  groq: { apiKey: '' },
  ollama: { apiKey: DEFAULT_OLLAMA_ADDRESS },
  'orvane-cloud': { apiKey: '', endpoint: '' },
};

/** A fresh installation: the visible providers' default profiles, the cloud one active. */
export function freshLlmSettings(): LlmSettings {
  const visible = ProductConfig.llm.visibleProviders;
  return {
    activeProfileId: ProductConfig.llm.defaultActiveProfileId,
    credentials: Object.fromEntries(Object.entries(DefaultCredentials).map(([k, v]) => [k, { ...v }])),
    profiles: DefaultProfiles.filter((p) => visible.includes(p.provider)).map((p) => ({ ...p })),
  };
}
