// The settings state's rules: what a start reads from the web view's storage
// and from the vault's settings file, and what a save writes. Provider keys
// never reach web storage or a vault file: both get "" in their place and the
// keys live in the desktop's keyring (providerKeys.ts).
import {
  DEFAULT_OLLAMA_ADDRESS,
  DefaultCredentials,
  DefaultProfiles,
  freshLlmSettings,
  type LlmSettings,
  type ModelProfile,
  type ProviderCredential,
} from '../defaults/productConfig';
import { normalisePrivacyMode, type PrivacyMode } from '../privacy/guard';
import { logger } from '../shared/logger';
import { Keys, nowStamp, readJson, readNumber, readText, type KeyStore } from './storage';

export interface SettingsValues {
  llm: LlmSettings;
  transcriptionProvider: string;
  transcriptionModel: string;
  transcriptionMaxFileSize: number;
  useCaseMemory: boolean;
  vaultPath: string;
  privacyMode: PrivacyMode;
}

export const CLOUD = 'orvane-cloud';
export const OLLAMA = 'ollama';
const MIGRATED_ID = 'migrated-active';

/** Whether a provider's credential field holds a secret (ollama's holds the server's address). */
export const holdsSecret = (provider: string) => provider.toLowerCase() !== OLLAMA;

const clone = <T>(v: T): T => structuredClone(v);

export function addMissingDefaults(profiles: readonly ModelProfile[]): ModelProfile[] {
  const missing = DefaultProfiles.filter((d) => !profiles.some((p) => p.id === d.id));
  if (missing.length === 0) return [...profiles];
  logger.info(`[Settings] Adding ${missing.length} new default profile(s): ${missing.map((p) => p.id).join(', ')}`);
  return [...profiles, ...missing.map(clone)];
}

interface FlatForm {
  provider?: unknown;
  model?: unknown;
  maxTokens?: unknown;
  temperature?: unknown;
  keys: Record<string, string>;
}

const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The older flat form turned into profiles: the migrated one first, then the other providers' defaults. */
export function migrateFlat(flat: FlatForm): LlmSettings {
  logger.info('[Settings] Migrating from old flat LLM settings to model profiles');
  const provider = text(flat.provider) || 'groq';
  const profile: ModelProfile = {
    id: MIGRATED_ID,
    name: `${provider.charAt(0).toUpperCase()}${provider.slice(1)} (Migrated)`,
    provider,
    model: text(flat.model) || 'llama-3.3-70b-versatile',
    maxTokens: typeof flat.maxTokens === 'number' ? flat.maxTokens : 128000,
    temperature: typeof flat.temperature === 'number' ? flat.temperature : 1,
  };
  return {
    activeProfileId: MIGRATED_ID,
    credentials: {
      anthropic: { apiKey: flat.keys.anthropic ?? '' },
      groq: { apiKey: flat.keys.groq ?? '' },
      ollama: { apiKey: flat.keys.ollama || DEFAULT_OLLAMA_ADDRESS },
    },
    profiles: [profile, ...DefaultProfiles.filter((d) => d.provider !== provider).map(clone)],
  };
}

function keyTable(value: unknown): Record<string, string> {
  if (!isRecord(value)) return {};
  return Object.fromEntries(Object.entries(value).filter(([, v]) => typeof v === 'string' && v !== '')) as Record<string, string>;
}

export function isLlmSettings(v: unknown): v is LlmSettings {
  return isRecord(v) && Array.isArray(v.profiles) && v.profiles.length > 0;
}

function withCredentials(llm: LlmSettings): LlmSettings {
  const credentials: Record<string, ProviderCredential> = {};
  for (const [p, c] of Object.entries(isRecord(llm.credentials) ? llm.credentials : {})) {
    if (isRecord(c)) credentials[p] = { ...c, apiKey: text(c.apiKey) } as ProviderCredential;
  }
  return { ...llm, activeProfileId: text(llm.activeProfileId), credentials };
}

/**
 * The start's model settings from web storage, and the keys found there that
 * belong in the keyring: those of the older `ov_api_key`/`ov_api_keys` and any
 * that an earlier version left in `ov_llm_settings`.
 */
export function initialLlm(store: KeyStore | null): { llm: LlmSettings; strayKeys: Record<string, string> } {
  const stored = readJson<unknown>(store, Keys.LLM_SETTINGS, null);
  const oldKeys = keyTable(readJson<unknown>(store, Keys.API_KEYS, null));
  const provider = readText(store, Keys.PROVIDER);
  const model = readText(store, Keys.MODEL);
  const single = readText(store, Keys.API_KEY) ?? '';
  let llm: LlmSettings;
  const strayKeys: Record<string, string> = {};
  if (isLlmSettings(stored)) {
    logger.info('[Settings] Loaded LLM profiles from localStorage');
    llm = withCredentials({ ...stored, profiles: addMissingDefaults(stored.profiles) });
  } else if (provider || model || Object.keys(oldKeys).length > 0) {
    const keys = { ...oldKeys };
    if (Object.keys(keys).length === 0 && single) keys[provider || 'groq'] = single;
    llm = migrateFlat({
      provider,
      model,
      maxTokens: readNumber(store, Keys.MAX_TOKENS, 128000),
      temperature: readNumber(store, Keys.TEMPERATURE, 1),
      keys,
    });
  } else {
    logger.info('[Settings] Fresh install — using default LLM profiles');
    llm = freshLlmSettings();
  }
  for (const [p, c] of Object.entries(llm.credentials)) if (holdsSecret(p) && c.apiKey) strayKeys[p] = c.apiKey;
  // Keys of the older forms reach the keyring even when newer settings are stored beside them.
  for (const [p, k] of Object.entries(oldKeys)) if (holdsSecret(p)) strayKeys[p] ??= k;
  if (single && Object.keys(oldKeys).length === 0) strayKeys[provider || 'groq'] ??= single;
  return { llm, strayKeys };
}

export function initialSettings(store: KeyStore | null): { values: SettingsValues; strayKeys: Record<string, string> } {
  const { llm, strayKeys } = initialLlm(store);
  return {
    values: {
      llm,
      transcriptionProvider: readText(store, Keys.TRANSCRIPTION_PROVIDER) || CLOUD,
      transcriptionModel: readText(store, Keys.TRANSCRIPTION_MODEL) || 'transcribing_diarization',
      transcriptionMaxFileSize: readNumber(store, Keys.MAX_FILE_SIZE, 15),
      useCaseMemory: readText(store, Keys.USE_CASE_MEMORY) === 'true',
      vaultPath: readText(store, Keys.VAULT_PATH) ?? '',
      privacyMode: 'protected',
    },
    strayKeys,
  };
}

/** The active profile: by id, else the first, else the first built-in one. */
export function activeProfile(llm: LlmSettings): ModelProfile {
  return llm.profiles.find((p) => p.id === llm.activeProfileId) ?? llm.profiles[0] ?? DefaultProfiles[0];
}

export function activeApiKey(llm: LlmSettings): string {
  return llm.credentials[activeProfile(llm).provider]?.apiKey ?? '';
}

/**
 * The model settings of a vault file merged over the current ones. Keys held
 * now stay where the file has none, and the cloud entry is always the current
 * one: its endpoint comes from the installation's credential, never a vault file.
 */
export function mergeVaultLlm(doc: Record<string, unknown>, current: LlmSettings): LlmSettings | null {
  let taken: LlmSettings | null = null;
  const llm = doc.llm;
  if (isRecord(llm) && isLlmSettings(llm)) {
    taken = withCredentials({ ...llm, profiles: addMissingDefaults(llm.profiles) });
  } else if ('provider' in doc || 'model' in doc || 'apiKeys' in doc) {
    taken = migrateFlat({
      provider: doc.provider,
      model: doc.model,
      maxTokens: doc.maxTokens,
      temperature: doc.temperature,
      keys: keyTable(doc.apiKeys),
    });
  }
  if (!taken) return null;
  const credentials = { ...taken.credentials };
  for (const [p, c] of Object.entries(current.credentials)) {
    if (p === CLOUD) continue;
    if (c.apiKey && !credentials[p]?.apiKey) credentials[p] = { ...c, ...credentials[p], apiKey: c.apiKey };
  }
  if (current.credentials[CLOUD]) credentials[CLOUD] = { ...current.credentials[CLOUD] };
  else delete credentials[CLOUD];
  return { ...taken, credentials };
}

/** The values a vault's settings file gives over the current ones; null when it does not parse. */
export function applyVaultSettings(textOfFile: string, current: SettingsValues): SettingsValues | null {
  let doc: unknown;
  try {
    doc = JSON.parse(textOfFile);
  } catch (e) {
    logger.error('[Settings] Failed to parse vault settings file:', e);
    return null;
  }
  if (!isRecord(doc)) return { ...current, privacyMode: 'protected' };
  const next = { ...current };
  const llm = mergeVaultLlm(doc, current.llm);
  if (llm) next.llm = llm;
  if (text(doc.transcriptionProvider)) next.transcriptionProvider = text(doc.transcriptionProvider);
  if (text(doc.transcriptionModel)) next.transcriptionModel = text(doc.transcriptionModel);
  if (typeof doc.transcriptionMaxFileSize === 'number') next.transcriptionMaxFileSize = doc.transcriptionMaxFileSize;
  if (typeof doc.useCaseMemory === 'boolean') next.useCaseMemory = doc.useCaseMemory;
  next.privacyMode = normalisePrivacyMode(doc.privacyMode);
  logger.info('[Settings] Loaded from vault file (_meta/settings.json)');
  return next;
}

/** The model settings with every secret replaced by "", as web storage and vault files hold them. */
export function withoutSecrets(llm: LlmSettings): LlmSettings {
  const credentials = Object.fromEntries(
    Object.entries(llm.credentials).map(([p, c]) => [p, holdsSecret(p) ? { ...c, apiKey: '' } : { ...c }]),
  );
  return { ...llm, credentials };
}

/** The settings file's document, keys in the file's order. */
export function settingsDocument(v: Omit<SettingsValues, 'vaultPath'>) {
  return {
    version: '2.0',
    timestamp: nowStamp(),
    llm: withoutSecrets(v.llm),
    transcriptionProvider: v.transcriptionProvider,
    transcriptionModel: v.transcriptionModel,
    transcriptionMaxFileSize: v.transcriptionMaxFileSize,
    useCaseMemory: v.useCaseMemory,
    privacyMode: v.privacyMode,
  };
}

export interface CloudCredential {
  apiKey: string;
  endpoint: string;
}

/** The cloud entry becomes exactly the installation's credential; unchanged when equal. */
export function applyCloudCredential(llm: LlmSettings, cred: CloudCredential): LlmSettings {
  const now = llm.credentials[CLOUD];
  if (now && now.apiKey === cred.apiKey && now.endpoint === cred.endpoint) return llm;
  return { ...llm, credentials: { ...llm.credentials, [CLOUD]: { apiKey: cred.apiKey, endpoint: cred.endpoint } } };
}

/** Default credentials for providers the settings lack, so every field has an entry to edit. */
export function credentialOf(llm: LlmSettings, provider: string): ProviderCredential {
  return llm.credentials[provider] ?? { ...(DefaultCredentials[provider] ?? { apiKey: '' }) };
}
