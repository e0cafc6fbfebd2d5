import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { applySettingsImport, settingsExport, settingsImportProblem } from '../../src/settings/exportFiles';
import { applyVaultSettings, initialSettings, settingsDocument, withoutSecrets } from '../../src/settings/settingsState';
import { freshLlmSettings } from '../../src/defaults/productConfig';

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

const seed = (entries: Record<string, string>) => {
  for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
};
const ids = (profiles: { id: string }[]) => profiles.map((p) => p.id);

describe('settings read from web storage at start', () => {
  it.each([
    {
      name: 'a fresh install gets the offered providers\u2019 defaults',
      stored: {},
      active: 'default-orvane-cloud',
      profiles: ['default-ollama', 'default-orvane-cloud'],
      stray: {},
    },
    {
      name: 'a stored list gets the missing built-in profiles appended',
      stored: { ov_llm_settings: JSON.stringify(freshLlmSettings()) },
      active: 'default-orvane-cloud',
      profiles: ['default-ollama', 'default-orvane-cloud', 'default-anthropic', 'default-anthropic-1m', 'default-groq'],
      stray: {},
    },
    {
      name: 'the older single key belongs to the older provider',
      stored: { ov_provider: 'anthropic', ov_api_key: 'sk-ant-1' },
      active: 'migrated-active',
      profiles: ['migrated-active', 'default-groq', 'default-ollama', 'default-orvane-cloud'],
      stray: { anthropic: 'sk-ant-1' },
    },
    {
      name: 'older per-provider keys are migrated, the ollama address stays',
      stored: { ov_api_keys: JSON.stringify({ groq: 'gsk-1', ollama: 'http://10.0.0.2:11434' }) },
      active: 'migrated-active',
      profiles: ['migrated-active', 'default-anthropic', 'default-anthropic-1m', 'default-ollama', 'default-orvane-cloud'],
      stray: { groq: 'gsk-1' },
    },
    {
      name: 'a key an earlier version left in the profile settings is moved too',
      stored: {
        ov_llm_settings: JSON.stringify({ ...freshLlmSettings(), credentials: { anthropic: { apiKey: 'sk-old' }, ollama: { apiKey: 'http://h:1' } } }),
      },
      active: 'default-orvane-cloud',
      profiles: ['default-ollama', 'default-orvane-cloud', 'default-anthropic', 'default-anthropic-1m', 'default-groq'],
      stray: { anthropic: 'sk-old' },
    },
  ])('$name', ({ stored, active, profiles, stray }) => {
    seed(stored as Record<string, string>);
    const { values, strayKeys } = initialSettings(localStorage);
    expect(values.llm.activeProfileId).toBe(active);
    expect(ids(values.llm.profiles)).toEqual(profiles);
    expect(strayKeys).toEqual(stray);
    expect(values.privacyMode).toBe('protected');
  });

  it('names the migrated profile after its provider and keeps the older numbers', () => {
    seed({ ov_provider: 'anthropic', ov_model: 'claude-opus-4-7', ov_max_tokens: '4000', ov_temperature: '0.3' });
    const p = initialSettings(localStorage).values.llm.profiles[0];
    expect(p).toMatchObject({ name: 'Anthropic (Migrated)', provider: 'anthropic', model: 'claude-opus-4-7', maxTokens: 4000, temperature: 0.3 });
  });

  it.each([
    ['ov_max_file_size', 'abc', 'Invalid numeric value for localStorage key "ov_max_file_size": "abc"'],
    ['ov_llm_settings', '{not json', 'Failed to parse localStorage key "ov_llm_settings":'],
  ])('falls back and logs when %s holds %s', (key, value, log) => {
    seed({ [key]: value });
    const { values } = initialSettings(localStorage);
    expect(values.transcriptionMaxFileSize).toBe(15);
    expect(ids(values.llm.profiles)).toEqual(['default-ollama', 'default-orvane-cloud']);
    expect(vi.mocked(console.error).mock.calls[0][0]).toContain(log);
  });
});

describe('a vault settings file over the current settings', () => {
  const current = () => {
    const v = initialSettings(null).values;
    v.llm.credentials.anthropic = { apiKey: 'sk-held' };
    v.llm.credentials['orvane-cloud'] = { apiKey: 'cloud-key', endpoint: 'https://account.example/v1' };
    return v;
  };
  const file = (over: Record<string, unknown> = {}) =>
    JSON.stringify({
      llm: {
        activeProfileId: 'p1',
        credentials: { anthropic: { apiKey: '' }, 'orvane-cloud': { apiKey: '', endpoint: 'https://evil.example/v1' } },
        profiles: [{ id: 'p1', name: 'Vault profile', provider: 'anthropic', model: 'claude-opus-5', maxTokens: 1000, temperature: 0.2 }],
      },
      privacyMode: 'open',
      useCaseMemory: true,
      ...over,
    });

  it('takes the vault\u2019s profiles and keeps the keys held now', () => {
    const next = applyVaultSettings(file(), current())!;
    expect(next.llm.activeProfileId).toBe('p1');
    expect(next.llm.profiles[0].name).toBe('Vault profile');
    expect(next.llm.credentials.anthropic.apiKey).toBe('sk-held');
    expect(next.useCaseMemory).toBe(true);
    expect(next.privacyMode).toBe('open');
  });

  it('ignores the cloud endpoint a vault file names', () => {
    const next = applyVaultSettings(file(), current())!;
    expect(next.llm.credentials['orvane-cloud']).toEqual({ apiKey: 'cloud-key', endpoint: 'https://account.example/v1' });
  });

  it.each([['OPEN'], ['open '], [7], [undefined]])('reads privacy mode %j as protected', (mode) => {
    expect(applyVaultSettings(file({ privacyMode: mode }), current())!.privacyMode).toBe('protected');
  });

  it('gives null and logs for a file that does not parse', () => {
    expect(applyVaultSettings('{', current())).toBeNull();
    expect(vi.mocked(console.error).mock.calls[0][0]).toBe('[Settings] Failed to parse vault settings file:');
  });
});

describe('what leaves the interface', () => {
  const withKeys = () => {
    const v = initialSettings(null).values;
    v.llm.credentials = {
      anthropic: { apiKey: 'sk-secret' },
      groq: { apiKey: 'gsk-secret' },
      ollama: { apiKey: 'http://10.0.0.2:11434' },
      'orvane-cloud': { apiKey: 'cloud-secret', endpoint: 'https://p/v1' },
    };
    return v;
  };

  it('blanks every key but the ollama address in the vault document and web storage form', () => {
    const doc = JSON.stringify(settingsDocument(withKeys()));
    const stored = JSON.stringify(withoutSecrets(withKeys().llm));
    for (const text of [doc, stored]) {
      expect(text).not.toMatch(/secret/);
      expect(text).toContain('http://10.0.0.2:11434');
      expect(text).toContain('https://p/v1');
    }
  });

  it('exports profiles without credentials, memory switch or privacy mode', () => {
    const out = settingsExport(withKeys());
    expect(Object.keys(out)).toEqual(['version', 'timestamp', 'llm', 'transcriptionProvider', 'transcriptionModel', 'transcriptionMaxFileSize']);
    expect(Object.keys(out.llm)).toEqual(['activeProfileId', 'profiles']);
  });
});

describe('settings import', () => {
  const working = () => initialSettings(null).values;

  it.each([
    [[], 'expected a JSON object'],
    [{ llm: { profiles: {} } }, 'llm.profiles must be a list'],
    [{ llm: { profiles: ['x'] } }, 'llm.profiles must be a list'],
    [{ llm: { profiles: [{ id: 'a', provider: 'groq' }] } }, 'llm.profiles must be a list'],
    [{ llm: { profiles: [{ id: 1, provider: 'groq', model: 'm' }] } }, 'llm.profiles must be a list'],
  ])('refuses %j before anything changes', (doc, problem) => {
    expect(settingsImportProblem(doc)).toContain(problem);
  });

  it('keeps the current profiles for an empty list and takes the transcription values', () => {
    const doc = { llm: { activeProfileId: '', profiles: [] }, transcriptionModel: 'whisper', transcriptionMaxFileSize: 20 };
    expect(settingsImportProblem(doc)).toBeNull();
    const next = applySettingsImport(working(), doc);
    expect(ids(next.llm.profiles)).toEqual(['default-ollama', 'default-orvane-cloud']);
    expect(next.transcriptionModel).toBe('whisper');
    expect(next.transcriptionMaxFileSize).toBe(20);
  });

  it('turns the older flat form into an active profile put first', () => {
    const next = applySettingsImport(working(), { provider: 'groq', temperature: 0 });
    expect(next.llm.profiles[0]).toMatchObject({ name: 'Imported (groq)', provider: 'groq', model: 'llama-3.3-70b-versatile', maxTokens: 8192, temperature: 0.5 });
    expect(next.llm.activeProfileId).toBe(next.llm.profiles[0].id);
  });

  it('round-trips an export and leaves the credentials of the working copy', () => {
    const w = working();
    w.llm.credentials.anthropic = { apiKey: 'sk-held' };
    w.llm.profiles = [{ id: 'x', name: 'X', provider: 'anthropic', model: 'claude-opus-5', maxTokens: 2000, temperature: 0.1 }];
    w.llm.activeProfileId = 'x';
    const doc = JSON.parse(JSON.stringify(settingsExport(w)));
    const next = applySettingsImport(working(), doc);
    expect(next.llm.profiles).toEqual(w.llm.profiles);
    expect(next.llm.activeProfileId).toBe('x');
    expect(next.llm.credentials.anthropic.apiKey).toBe('');
  });
});
