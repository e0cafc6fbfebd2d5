// The interface's own values in the web view's storage, all under "ov_" keys.
// A corrupt value never stops the interface: it is logged and the fallback serves.
import { logger } from '../shared/logger';

export type KeyStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export const Keys = {
  LLM_SETTINGS: 'ov_llm_settings',
  API_KEY: 'ov_api_key',
  API_KEYS: 'ov_api_keys',
  PROVIDER: 'ov_provider',
  MODEL: 'ov_model',
  MAX_TOKENS: 'ov_max_tokens',
  TEMPERATURE: 'ov_temperature',
  TRANSCRIPTION_PROVIDER: 'ov_transcription_provider',
  TRANSCRIPTION_MODEL: 'ov_transcription_model',
  MAX_FILE_SIZE: 'ov_max_file_size',
  USE_CASE_MEMORY: 'ov_use_case_memory',
  VAULT_PATH: 'ov_vault_path',
  SNIPPETS: 'ov_snippets',
  TEMPLATES: 'ov_templates',
  CATEGORIES: 'ov_categories',
  CATEGORY_DESCRIPTIONS: 'ov_category_descriptions',
  PROFESSION_TYPES: 'ov_profession_types',
  SPECIALTIES: 'ov_specialties',
  INPUT_TEMPLATES: 'ov_input_templates',
  PIPELINES: 'ov_pipelines',
  SELECTED_TEMPLATE: 'ov_selected_template',
  SYSTEM_PROMPT: 'ov_system_prompt',
  DOSSIER_QA_PROMPT: 'ov_dossier_qa_prompt',
  SUMMARY_SYSTEM_PROMPT: 'ov_summary_system_prompt',
  SUMMARY_USER_PROMPT: 'ov_summary_user_prompt',
} as const;

export function browserStore(): KeyStore | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

export function readText(store: KeyStore | null, key: string): string | null {
  try {
    return store?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function readJson<T>(store: KeyStore | null, key: string, fallback: T): T {
  const raw = readText(store, key);
  if (raw === null || raw === '') return fallback;
  try {
    return JSON.parse(raw) as T;
  } catch (e) {
    logger.error(`Failed to parse localStorage key "${key}":`, e);
    return fallback;
  }
}

export function readNumber(store: KeyStore | null, key: string, fallback: number): number {
  const raw = readText(store, key);
  if (raw === null) return fallback;
  const n = Number(raw);
  if (raw.trim() === '' || !Number.isFinite(n)) {
    logger.error(`Invalid numeric value for localStorage key "${key}": "${raw}"`);
    return fallback;
  }
  return n;
}

/** Writes are not verified: a refused write leaves the value for this run only. */
export function writeText(store: KeyStore | null, key: string, value: string): void {
  try {
    store?.setItem(key, value);
  } catch {
    /* storage refused */
  }
}

export const writeJson = (store: KeyStore | null, key: string, value: unknown) => writeText(store, key, JSON.stringify(value));

export function removeKey(store: KeyStore | null, key: string): void {
  try {
    store?.removeItem(key);
  } catch {
    /* storage refused */
  }
}

/** RFC 3339 in UTC with milliseconds. */
export const nowStamp = (): string => new Date().toISOString();
