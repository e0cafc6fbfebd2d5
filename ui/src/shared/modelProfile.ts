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

/** The model arguments of `generate_report` and of a background start; empty values as null. */
export function modelArgs(p: ActiveProfile) {
  return {
    provider: p.provider,
    model: p.model,
    apiKey: p.apiKey,
    maxTokens: p.maxTokens,
    temperature: p.temperature,
    thinking: orNull(p.thinking),
    effort: orNull(p.effort),
    extendedContext: orNull(p.extendedContext),
    endpoint: orNull(p.endpoint),
  };
}

/** The arguments of a `generate_report` call with the active profile; unset options go as null. */
export function generateReportArgs(profile: ActiveProfile, systemPrompt: string, userPrompt: string): Record<string, unknown> {
  return { ...modelArgs(profile), systemPrompt, userPrompt, promptId: orNull(profile.promptId) };
}

export const NO_PROFILE_TEXT = 'No model profile is set up. Add one in Settings.';
