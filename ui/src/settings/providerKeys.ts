// Provider API keys live in the desktop's keyring, reached through the back
// end; the interface holds them in memory only.
import { invoke } from '../bridge';
import type { LlmSettings } from '../defaults/productConfig';
import { logger } from '../shared/logger';
import { holdsSecret, type CloudCredential } from './settingsState';

export const KEYRING_PROVIDERS = ['anthropic', 'groq', 'orvane-cloud'] as const;

export const getProviderKey = (provider: string) =>
  invoke<{ key: string | null }>('get_provider_key', { provider }).then((r) => r?.key ?? null);

/** An empty key deletes the stored one. */
export const setProviderKey = (provider: string, key: string) => invoke<null>('set_provider_key', { provider, key });

export const getCloudCredential = () => invoke<CloudCredential | null>('cloud_get_credential');

/** The keys the keyring holds, by provider; a provider whose lookup fails is left out. */
export async function loadProviderKeys(): Promise<Record<string, string>> {
  const out: Record<string, string> = {};
  await Promise.all(
    KEYRING_PROVIDERS.map(async (p) => {
      try {
        const key = await getProviderKey(p);
        if (key) out[p] = key;
      } catch (e) {
        logger.warn(`[Settings] Could not read the ${p} key from the keyring:`, e);
      }
    }),
  );
  return out;
}

/** The keyring's keys put into the model settings. */
export function withKeys(llm: LlmSettings, keys: Record<string, string>): LlmSettings {
  const credentials = { ...llm.credentials };
  for (const [p, key] of Object.entries(keys)) credentials[p] = { ...(credentials[p] ?? { apiKey: '' }), apiKey: key };
  return { ...llm, credentials };
}

/**
 * Stores every key that differs between two model settings. Gives the
 * providers whose key could not be stored; their key stays in memory only.
 */
export async function storeChangedKeys(next: LlmSettings, before: LlmSettings): Promise<string[]> {
  const providers = new Set([...Object.keys(next.credentials), ...Object.keys(before.credentials)]);
  const failed: string[] = [];
  for (const p of providers) {
    if (!holdsSecret(p)) continue;
    const key = next.credentials[p]?.apiKey ?? '';
    if (key === (before.credentials[p]?.apiKey ?? '')) continue;
    try {
      await setProviderKey(p, key);
    } catch (e) {
      logger.error(`[Settings] Failed to store the ${p} key in the keyring:`, e);
      failed.push(p);
    }
  }
  return failed;
}

/** Moves keys found in web storage into the keyring; true when every one is stored. */
export async function moveKeysToKeyring(keys: Record<string, string>): Promise<boolean> {
  let ok = true;
  for (const [p, key] of Object.entries(keys)) {
    try {
      await setProviderKey(p, key);
    } catch (e) {
      logger.error(`[Settings] Failed to move the ${p} key into the keyring:`, e);
      ok = false;
    }
  }
  return ok;
}
