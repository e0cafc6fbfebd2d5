// The active model profile as the document-text and summary calls need it;
// the settings state builds it from the settings document.

export interface ActiveProfile {
  /** The profile's name; empty for an unnamed one. */
  name: string;
  provider: string;
  model: string;
  maxTokens: number;
  temperature: number;
  /** The active API key of the provider; empty when none is set. */
  apiKey: string;
  /** The `endpoint` of the provider's credentials entry, or empty. */
  endpoint: string;
  thinking?: string | null;
  effort?: string | null;
  extendedContext?: string | boolean | null;
  promptId?: string | null;
}

export const NO_PROFILE_KEY_TEXT = 'Add an API key for the active profile in Settings → API Keys.';

export const orNull = <T,>(v: T | '' | null | undefined): T | null => (v === '' || v === undefined ? null : v);

export function modelProfileLabel(p: Pick<ActiveProfile, 'name' | 'provider' | 'model'>): string {
  const label = p.name.trim() ? `${p.name} (${p.provider}/${p.model})` : `${p.provider}/${p.model}`;
  return label.replace(/\s+/g, ' ');
}

/** The active profile of the model settings, with its provider's key and endpoint. */
export function activeProfileOf(llm: {
  activeProfileId: string;
  credentials: Record<string, { apiKey: string; endpoint?: string } | undefined>;
  profiles: readonly (Omit<ActiveProfile, 'apiKey' | 'endpoint'> & { id: string })[];
}): ActiveProfile | null {
  const p = llm.profiles.find((x) => x.id === llm.activeProfileId) ?? llm.profiles[0];
  if (!p) return null;
  const cred = llm.credentials[p.provider];
  return { ...p, apiKey: cred?.apiKey ?? '', endpoint: cred?.endpoint ?? '' };
}

/** The arguments of a `generate_report` call with the active profile; unset options go as null. */
export function generateReportArgs(profile: ActiveProfile, systemPrompt: string, userPrompt: string): Record<string, unknown> {
  return {
    provider: profile.provider,
    model: profile.model,
    apiKey: profile.apiKey,
    maxTokens: profile.maxTokens,
    temperature: profile.temperature,
    systemPrompt,
    userPrompt,
    thinking: orNull(profile.thinking),
    effort: orNull(profile.effort),
    extendedContext: orNull(profile.extendedContext),
    endpoint: orNull(profile.endpoint),
    promptId: orNull(profile.promptId),
  };
}

export const NO_PROFILE_TEXT = 'No model profile is set up. Add one in Settings.';
