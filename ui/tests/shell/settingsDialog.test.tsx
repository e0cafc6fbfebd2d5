import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { SettingsDialog } from '../../src/shell/SettingsDialog';
import { initialSettings } from '../../src/settings/settingsState';
import { bridge } from '../settings/fakeBridge';

vi.mock('../../src/bridge', async () => (await import('../settings/fakeBridge')).mockBridge());

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function open(over: Partial<ReturnType<typeof initialSettings>['values']> = {}, loading = false, defaultVault: string | null = null) {
  const onSave = vi.fn();
  const onClose = vi.fn();
  const settings = { ...initialSettings(null).values, ...over };
  render(<SettingsDialog settings={settings} loading={loading} onSave={onSave} onClose={onClose} onOpenLibrary={vi.fn()} appVersion="1.0.0" defaultVault={defaultVault} />);
  return { onSave, onClose, user: userEvent.setup() };
}
const radio = (name: RegExp) => screen.getByRole('radio', { name });
const checked = (el: HTMLElement) => (el as HTMLInputElement).checked;
const saved = (onSave: ReturnType<typeof vi.fn>) => onSave.mock.calls[0][0];

describe('privacy choices', () => {
  it('keeps "protected" when the open-mode confirmation is cancelled, and carries the no-vault note', async () => {
    const { onSave, user } = open();
    await user.click(radio(/Send my text as it is/));
    const dialog = screen.getByRole('alertdialog', { name: 'Send text without protecting names?' });
    expect(dialog.textContent).toContain('without a vault folder configured, this choice lasts until the app closes');
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Cancel' }));
    await user.keyboard('{Enter}');
    expect(checked(radio(/Protect names/))).toBe(true);
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave).privacyMode).toBe('protected');
  });

  it('sets "open" only through the confirmation', async () => {
    const { onSave, user } = open({ vaultPath: '/v' });
    await user.click(radio(/Send my text as it is/));
    expect(screen.getByRole('alertdialog').textContent).not.toContain('lasts until the app closes');
    await user.click(screen.getByRole('button', { name: 'Send as it is' }));
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave).privacyMode).toBe('open');
  });

  it.each([
    { file: null, question: true, mode: 'protected' },
    { file: JSON.stringify({ privacyMode: 'open' }), question: false, mode: 'open' },
    { file: '{broken', question: false, mode: 'protected' },
  ])('choosing a folder whose settings file is $file asks: $question', async ({ file, question, mode }) => {
    bridge.on('plugin:dialog|open', () => '/chosen');
    bridge.on('load_settings', () => file);
    const { onSave, user } = open({ privacyMode: 'open', vaultPath: '/old' });
    await user.click(screen.getByRole('button', { name: 'Choose Folder' }));
    await waitFor(() => expect(screen.getByTestId('settings-vault-path').textContent).toBe('/chosen'));
    await waitFor(() => expect(checked(radio(mode === 'open' ? /Send my text/ : /Protect names/))).toBe(true));
    expect(screen.queryByRole('alertdialog', { name: 'Who is this vault for?' }) !== null).toBe(question);
    if (question) await user.click(screen.getByRole('button', { name: 'Protect names (recommended)' }));
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave)).toMatchObject({ vaultPath: '/chosen', privacyMode: mode });
  });
});

describe('vault location', () => {
  it.each([
    { name: 'the default vault', vaultPath: '', defaultVault: null, shown: 'Default: Application Data/reports', reset: false },
    { name: 'the vault the app was started on', vaultPath: '', defaultVault: '/srv/vault', shown: '/srv/vault', reset: false },
    { name: 'a chosen folder', vaultPath: '/chosen', defaultVault: '/srv/vault', shown: '/chosen', reset: true },
  ])('names $name', async ({ vaultPath, defaultVault, shown, reset }) => {
    const { onSave, user } = open({ vaultPath }, false, defaultVault);
    expect(screen.getByTestId('settings-vault-path').textContent).toBe(shown);
    expect(screen.getByText('Tip: Select a folder in your Dropbox, Google Drive, or iCloud to automatically sync your reports.')).toBeTruthy();
    const button = screen.queryByRole('button', { name: 'Reset to Default' });
    expect(button !== null).toBe(reset);
    if (!button) return;
    expect(button.getAttribute('title')).toBe('Reset to Default');
    await user.click(button);
    expect(screen.getByTestId('settings-vault-path').textContent).toBe(defaultVault);
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave).vaultPath).toBe('');
  });
});

describe('model profiles', () => {
  it('never offers to delete the active profile and deletes another', async () => {
    const { onSave, user } = open();
    expect(screen.queryByRole('button', { name: 'Delete profile Orvane Cloud (Opus 5)' })).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Delete profile Llama 3 (Local)' }));
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave).llm.profiles.map((p: { id: string }) => p.id)).toEqual(['default-orvane-cloud']);
  });

  it('sets model and tokens when the provider changes, and only the model when the model does', async () => {
    const { onSave, user } = open();
    await user.click(screen.getByRole('button', { name: 'Edit Llama 3 (Local)' }));
    const profiles = screen.getByRole('region', { name: /Model Profiles/ });
    await user.selectOptions(within(profiles).getByRole('combobox', { name: 'Provider' }), 'orvane-cloud');
    await user.selectOptions(within(profiles).getByRole('combobox', { name: /Model/ }), 'claude-haiku-4-5-20251001');
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave).llm.profiles[0]).toMatchObject({ provider: 'orvane-cloud', model: 'claude-haiku-4-5-20251001', maxTokens: 128000 });
  });

  it('lists the account\u2019s Anthropic models only while a key is typed', async () => {
    bridge.on('list_anthropic_models', () => [{ id: 'claude-new-9', display_name: 'Claude New 9', created_at: '2026-01-01' }]);
    const s = initialSettings(null).values;
    s.llm.profiles.push({ id: 'a', name: 'Kept Anthropic', provider: 'anthropic', model: 'claude-opus-4-7', maxTokens: 8000, temperature: 0.4 });
    const { user } = open({ llm: s.llm });
    await user.click(screen.getByRole('button', { name: 'Edit Kept Anthropic' }));
    screen.getByText('Static');
    expect(bridge.callsOf('list_anthropic_models')).toEqual([]);
    await user.type(screen.getByPlaceholderText('Enter Anthropic API key...'), 'k');
    await screen.findByText('Live');
    expect(bridge.callsOf('list_anthropic_models').at(-1)).toEqual({ apiKey: 'k' });
    const groups = [...screen.getByRole('combobox', { name: /Model/ }).querySelectorAll('optgroup')].map((g) => g.label);
    expect(groups).toEqual(['Local catalogue (not yet on your account)', 'Other Models']);
    await user.clear(screen.getByPlaceholderText('Enter Anthropic API key...'));
    screen.getByText('Static');
  });
});

describe('settings backup and save', () => {
  it('shows the parser\u2019s message for a file that is not JSON, and changes nothing', async () => {
    bridge.on('plugin:dialog|open', () => '/x.json');
    bridge.on('read_export_file', () => 'not json');
    const { onSave, user } = open();
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toMatch(/^Import error: /));
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave).llm.profiles).toHaveLength(2);
  });

  it('applies a checked file only after "Import" is confirmed', async () => {
    bridge.on('plugin:dialog|open', () => '/x.json');
    bridge.on('read_export_file', () => JSON.stringify({ provider: 'groq' }));
    const { onSave, user } = open();
    await user.click(screen.getByRole('button', { name: 'Import' }));
    const confirm = await screen.findByRole('alertdialog', { name: 'Import Settings' });
    await user.click(within(confirm).getByRole('button', { name: 'Import' }));
    expect(screen.getByRole('status').textContent).toContain("Settings loaded! Click 'Save Settings' to apply.");
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave).llm.profiles[0].name).toBe('Imported (groq)');
  });

  it('exports without a key and reports success', async () => {
    bridge.on('plugin:dialog|save', () => '/out.json');
    const s = initialSettings(null).values;
    s.llm.credentials['orvane-cloud'] = { apiKey: 'cloud-secret', endpoint: 'e' };
    const { user } = open({ llm: s.llm });
    await user.click(screen.getByRole('button', { name: 'Export' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toContain('Settings exported successfully.'));
    const [written] = bridge.callsOf('write_export_file');
    expect(written.path).toBe('/out.json');
    expect(written.content).not.toContain('cloud-secret');
    expect(bridge.callsOf('plugin:dialog|save')[0]).toMatchObject({ options: { defaultPath: expect.stringMatching(/^orvane-vault-settings-\d{4}-\d\d-\d\d\.json$/) } });
  });

  it('holds Save while the vault\u2019s settings load, and Escape cancels', async () => {
    const { onSave, onClose, user } = open({}, true);
    expect((screen.getByRole('button', { name: 'Save Settings' }) as HTMLButtonElement).disabled).toBe(true);
    await user.keyboard('{Escape}');
    expect(onClose).toHaveBeenCalled();
    expect(onSave).not.toHaveBeenCalled();
  });
});

describe('transcription choices', () => {
  it('saves the engine and chunk size chosen in the Transcription section', async () => {
    const { onSave, user } = open({ transcriptionProvider: 'groq', transcriptionModel: 'whisper-large-v3' });
    const section = screen.getByRole('region', { name: 'Transcription' });
    await user.selectOptions(within(section).getByLabelText('Provider'), 'orvane-cloud');
    await user.selectOptions(within(section).getByLabelText('Transcription Engine'), 'transcribing_dia2');
    await user.click(screen.getByRole('button', { name: 'Save Settings' }));
    expect(saved(onSave)).toMatchObject({ transcriptionProvider: 'orvane-cloud', transcriptionModel: 'transcribing_dia2', transcriptionMaxFileSize: 15 });
  });
});
