// The header's controls: their order, the profile selector with its key marks, private mode.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Header, profileChoice, type HeaderControls } from '../../src/shell/Header';
import type { LlmSettings } from '../../src/defaults/productConfig';

afterEach(cleanup);

const never = new Promise<string>(() => {});
const profiles = [
  { id: 'cloud', name: 'Orvane Cloud', hasKey: true },
  { id: 'local', name: 'Local Llama', hasKey: true },
];

function controls(over: Partial<HeaderControls> = {}): HeaderControls {
  return {
    profiles, activeProfileId: 'cloud', activeHasKey: true, onSwitchProfile: vi.fn(), privateMode: false, onTogglePrivateMode: vi.fn(),
    showVault: false, onToggleVault: vi.fn(), onOpenCalendar: vi.fn(), onOpenTimeTracking: vi.fn(), onOpenHealthTracking: vi.fn(),
    onOpenLibrary: vi.fn(), onOpenSettings: vi.fn(), credit: { me: null, loading: false, onClick: vi.fn() }, ...over,
  };
}

describe('the header', () => {
  it('puts its controls in their order, the calendar right after the vault index', () => {
    render(<Header versionRequest={never} controls={controls()} />);
    const names = screen.getAllByRole('button').map((b) => b.getAttribute('aria-label'));
    expect(names.slice(-7)).toEqual([
      'Private mode (anonymous session)',
      'Toggle vault index',
      'Calendar — all appointments',
      'Time tracking',
      'Health tracking — timeline and questions',
      'Library — templates, snippets, prompts',
      'Settings',
    ]);
    const selector = screen.getByRole('combobox', { name: 'Switch active model profile' });
    const privateMode = screen.getByRole('button', { name: 'Private mode (anonymous session)' });
    expect(selector.compareDocumentPosition(privateMode) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });

  const llm = (credentials: LlmSettings['credentials'], activeProfileId = 'cloud'): LlmSettings => ({
    activeProfileId,
    credentials,
    profiles: [
      { id: 'cloud', name: 'Orvane Cloud', provider: 'orvane-cloud', model: 'm', maxTokens: 1, temperature: 0.5 },
      { id: 'claude', name: 'Claude', provider: 'anthropic', model: 'm', maxTokens: 1, temperature: 0.5 },
      { id: 'local', name: 'Local Llama', provider: 'ollama', model: 'm', maxTokens: 1, temperature: 0.5 },
    ],
  });
  it.each<{ name: string; credentials: LlmSettings['credentials']; active: string; dot: boolean; labels: string[] }>([
    { name: 'every key there', credentials: { 'orvane-cloud': { apiKey: 'k' }, anthropic: { apiKey: 'k' }, ollama: { apiKey: 'http://127.0.0.1:11434' } }, active: 'cloud', dot: true, labels: ['Orvane Cloud', 'Claude', 'Local Llama'] },
    { name: 'the active one without its key', credentials: { anthropic: { apiKey: 'k' }, ollama: { apiKey: 'http://127.0.0.1:11434' } }, active: 'cloud', dot: false, labels: ['Orvane Cloud (no key)', 'Claude', 'Local Llama'] },
    { name: 'another without its key', credentials: { 'orvane-cloud': { apiKey: 'k' }, anthropic: { apiKey: ' ' } }, active: 'cloud', dot: true, labels: ['Orvane Cloud', 'Claude (no key)', 'Local Llama'] },
    { name: 'a local model active, no keys at all', credentials: { ollama: { apiKey: 'http://127.0.0.1:11434' } }, active: 'local', dot: true, labels: ['Orvane Cloud (no key)', 'Claude (no key)', 'Local Llama'] },
  ])('marks each profile " (no key)" by its own provider\'s key, never a local one: $name', ({ credentials, active, dot, labels }) => {
    const choice = profileChoice(llm(credentials, active));
    expect(choice.activeHasKey).toBe(dot);
    render(<Header versionRequest={never} controls={controls(choice)} />);
    const options = [...screen.getByRole<HTMLSelectElement>('combobox', { name: 'Switch active model profile' }).options];
    expect(options.map((o) => o.textContent)).toEqual(labels);
  });

  it('switches the active profile by its id', () => {
    const onSwitchProfile = vi.fn();
    render(<Header versionRequest={never} controls={controls({ onSwitchProfile })} />);
    fireEvent.change(screen.getByRole('combobox', { name: 'Switch active model profile' }), { target: { value: 'local' } });
    expect(onSwitchProfile).toHaveBeenCalledWith('local');
  });

  it.each([
    { on: false, title: 'Private mode (anonymous session)' },
    { on: true, title: 'Private mode ON — click to turn off' },
  ])('names private mode by its state, on: $on', ({ on, title }) => {
    const onTogglePrivateMode = vi.fn();
    render(<Header versionRequest={never} controls={controls({ privateMode: on, onTogglePrivateMode })} />);
    const button = screen.getByRole('button', { name: title });
    expect(button.title).toBe(title);
    expect(button.getAttribute('aria-pressed')).toBe(on ? 'true' : null);
    fireEvent.click(button);
    expect(onTogglePrivateMode).toHaveBeenCalledTimes(1);
  });
});
