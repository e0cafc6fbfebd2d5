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
