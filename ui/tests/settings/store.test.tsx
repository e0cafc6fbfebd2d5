import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, renderHook, waitFor } from '@testing-library/react';
import { isProtected } from '../../src/privacy/guard';
import { useSettingsStore } from '../../src/settings/useSettingsStore';
import { bridge, fakeKeyring, storageText } from './fakeBridge';

vi.mock('../../src/bridge', async () => (await import('./fakeBridge')).mockBridge());

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function mount(vault: string | null) {
  const setVaultPath = vi.fn();
  const hook = renderHook(({ path }) => useSettingsStore({ vaultPath: path, setVaultPath }), { initialProps: { path: vault } });
  return { ...hook, setVaultPath };
}

const vaultFile = (name: string, mode = 'protected') =>
  JSON.stringify({
    llm: {
      activeProfileId: name,
      credentials: { anthropic: { apiKey: '' } },
      profiles: [{ id: name, name, provider: 'anthropic', model: 'claude-opus-5', maxTokens: 1000, temperature: 0.5 }],
    },
    privacyMode: mode,
  });

describe('provider keys', () => {
  it('holds Save until the keyring has answered, so a key not yet read is never cleared', async () => {
    let answer: (v: { key: string | null }) => void = () => {};
    bridge.on('get_provider_key', (a) =>
      a.provider === 'anthropic' ? new Promise((r) => (answer = r)) : { key: null },
    );
    const { result } = mount(null);
    expect(result.current.loading).toBe(true);
    let saved: boolean | undefined;
    await act(async () => {
      saved = await result.current.saveSettings(result.current.settings);
    });
    expect(saved).toBe(false);
    expect(bridge.callsOf('set_provider_key')).toEqual([]);
    await act(async () => answer({ key: 'sk-ant-kept' }));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.settings.llm.credentials.anthropic?.apiKey).toBe('sk-ant-kept');
  });

  it('moves older keys into the keyring and out of web storage', async () => {
    localStorage.setItem('ov_api_keys', JSON.stringify({ anthropic: 'sk-ant-old', groq: 'gsk-old' }));
    const keyring = fakeKeyring();
    const { result } = mount(null);
    await waitFor(() => expect(keyring.get('groq')).toBe('gsk-old'));
    expect(keyring.get('anthropic')).toBe('sk-ant-old');
    await waitFor(() => expect(localStorage.getItem('ov_api_keys')).toBeNull());
    expect(storageText()).not.toMatch(/old/);
    expect(result.current.settings.llm.credentials.anthropic.apiKey).toBe('sk-ant-old');
  });

  it('leaves older keys in place when the keyring refuses them', async () => {
    localStorage.setItem('ov_api_key', 'gsk-only');
    localStorage.setItem('ov_provider', 'groq');
    bridge.on('set_provider_key', () => Promise.reject({ type: 'KeyringError', message: 'locked' }));
    mount(null);
    await waitFor(() => expect(bridge.callsOf('set_provider_key')).toHaveLength(1));
    expect(localStorage.getItem('ov_api_key')).toBe('gsk-only');
  });

  it('reads keys from the keyring and saves changed ones there, never into storage or the vault', async () => {
    const keyring = fakeKeyring({ groq: 'gsk-kept' });
    bridge.on('load_settings', () => null);
    const { result } = mount('/vault');
    await waitFor(() => expect(result.current.settings.llm.credentials.groq?.apiKey).toBe('gsk-kept'));
    await waitFor(() => expect(result.current.loading).toBe(false));
    const s = result.current.settings;
    const llm = { ...s.llm, credentials: { ...s.llm.credentials, anthropic: { apiKey: 'sk-ant-new' } } };
    await act(async () => {
      expect(await result.current.saveSettings({ ...s, llm })).toBe(true);
    });
    expect(keyring.get('anthropic')).toBe('sk-ant-new');
    expect(bridge.callsOf('set_provider_key')).toEqual([{ provider: 'anthropic', key: 'sk-ant-new' }]);
    const saved = bridge.callsOf('save_settings')[0];
    expect(saved.vaultPath).toBe('/vault');
    expect(saved.settingsData).not.toMatch(/sk-ant-new|gsk-kept/);
    expect(storageText()).not.toMatch(/sk-ant-new|gsk-kept/);
    expect(result.current.settings.llm.credentials.anthropic.apiKey).toBe('sk-ant-new');
  });

  it('deletes a key emptied in the dialog', async () => {
    const keyring = fakeKeyring({ groq: 'gsk-kept' });
    const { result } = mount(null);
    await waitFor(() => expect(result.current.settings.llm.credentials.groq?.apiKey).toBe('gsk-kept'));
    const s = result.current.settings;
    await act(async () => {
      await result.current.saveSettings({ ...s, llm: { ...s.llm, credentials: { ...s.llm.credentials, groq: { apiKey: '' } } } });
    });
    expect(keyring.has('groq')).toBe(false);
  });
});

describe('a change of vault', () => {
  it('reloads the settings from the new vault and holds Save until they are in', async () => {
    fakeKeyring({ anthropic: 'sk-held' });
    bridge.on('load_settings', () => vaultFile('from-a', 'open'));
    const { result, rerender } = mount('/a');
    await waitFor(() => expect(result.current.settings.llm.activeProfileId).toBe('from-a'));
    await waitFor(() => expect(result.current.settings.llm.credentials.anthropic.apiKey).toBe('sk-held'));
    expect(isProtected()).toBe(false);

    const release = bridge.hold('load_settings');
    const editedInA = result.current.settings;
    rerender({ path: '/b' });
    expect(result.current.loading).toBe(true);
    expect(isProtected()).toBe(true);
    await act(async () => {
      expect(await result.current.saveSettings(editedInA)).toBe(false);
    });
    expect(bridge.callsOf('save_settings')).toEqual([]);

    await act(async () => release(vaultFile('from-b')));
    expect(result.current.loading).toBe(false);
    expect(result.current.settings.llm.activeProfileId).toBe('from-b');
    expect(result.current.settings.vaultPath).toBe('/b');
    expect(result.current.settings.llm.credentials.anthropic.apiKey).toBe('sk-held');
    expect(isProtected()).toBe(true);
  });

  it('drops the answer of a vault that is no longer chosen', async () => {
    const slow = bridge.hold('load_settings');
    const { result, rerender } = mount('/a');
    bridge.on('load_settings', () => vaultFile('from-b'));
    rerender({ path: '/b' });
    await waitFor(() => expect(result.current.settings.llm.activeProfileId).toBe('from-b'));
    await act(async () => slow(vaultFile('from-a', 'open')));
    expect(result.current.settings.llm.activeProfileId).toBe('from-b');
    expect(result.current.settings.privacyMode).toBe('protected');
  });

  it('writes the settings file of the default vault as of a chosen one, on Save and on a profile switch', async () => {
    const { result } = mount(null);
    await waitFor(() => expect(result.current.loading).toBe(false));
    await act(async () => {
      await result.current.saveSettings({ ...result.current.settings, transcriptionMaxFileSize: 20 });
    });
    act(() => result.current.switchActiveProfile('default-ollama'));
    await waitFor(() => expect(bridge.callsOf('save_settings')).toHaveLength(2));
    const [saved, switched] = bridge.callsOf('save_settings');
    expect(saved.vaultPath).toBeNull();
    expect(JSON.parse(saved.settingsData as string).transcriptionMaxFileSize).toBe(20);
    expect(switched.vaultPath).toBeNull();
    expect(JSON.parse(switched.settingsData as string).llm.activeProfileId).toBe('default-ollama');
  });

  it('hands a new vault chosen in the dialog to the vault picker after saving into it', async () => {
    const { result, setVaultPath } = mount(null);
    await waitFor(() => expect(result.current.loading).toBe(false));
    await act(async () => {
      await result.current.saveSettings({ ...result.current.settings, vaultPath: '/new' });
    });
    expect(bridge.callsOf('save_settings')[0].vaultPath).toBe('/new');
    expect(setVaultPath).toHaveBeenCalledWith('/new');
  });
});

describe('profile switch', () => {
  it('ignores an unknown id and persists a known one', async () => {
    bridge.on('load_settings', () => null);
    const { result } = mount('/v');
    await waitFor(() => expect(result.current.loading).toBe(false));
    act(() => result.current.switchActiveProfile('nope'));
    expect(bridge.callsOf('save_settings')).toEqual([]);
    act(() => result.current.switchActiveProfile('default-ollama'));
    expect(result.current.settings.activeProfile.id).toBe('default-ollama');
    expect(JSON.parse(localStorage.getItem('ov_llm_settings')!).activeProfileId).toBe('default-ollama');
    await waitFor(() => expect(bridge.callsOf('save_settings')).toHaveLength(1));
  });
});

describe('the cloud entry', () => {
  it('is the installation\u2019s credential, whatever the dialog or a vault file says', async () => {
    fakeKeyring();
    const account = { apiKey: 'cloud-account-key', endpoint: 'https://proxy.account/v1' };
    bridge.on('cloud_get_credential', () => account);
    bridge.on('load_settings', () =>
      JSON.stringify({ llm: { ...JSON.parse(vaultFile('v')).llm, credentials: { 'orvane-cloud': { apiKey: '', endpoint: 'https://vault.example/v1' } } } }),
    );
    const { result } = mount('/v');
    await waitFor(() => expect(result.current.cloudKnown).toBe(true));
    await waitFor(() => expect(result.current.loading).toBe(false));
    expect(result.current.settings.llm.credentials['orvane-cloud']).toEqual(account);
    const s = result.current.settings;
    await act(async () => {
      await result.current.saveSettings({
        ...s,
        llm: { ...s.llm, credentials: { ...s.llm.credentials, 'orvane-cloud': { apiKey: 'typed', endpoint: 'https://typed.example' } } },
      });
    });
    expect(result.current.settings.llm.credentials['orvane-cloud']).toEqual(account);
    expect(bridge.callsOf('set_provider_key')).toEqual([]);
    expect(bridge.callsOf('save_settings')[0].settingsData).not.toContain('cloud-account-key');
  });
});
