// The header's controls: their order, the profile selector with its key marks, private mode.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Header, profileOptionLabel, type HeaderControls } from '../../src/shell/Header';

afterEach(cleanup);

const never = new Promise<string>(() => {});
const profiles = [
  { id: 'cloud', name: 'Orvane Cloud' },
  { id: 'local', name: 'Local Llama' },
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

  it.each([
    { hasKey: true, labels: ['Orvane Cloud', 'Local Llama'] },
    { hasKey: false, labels: ['Orvane Cloud', 'Local Llama (no key)'] },
  ])('marks the other profiles " (no key)" while the active one has a key: $hasKey', ({ hasKey, labels }) => {
    render(<Header versionRequest={never} controls={controls({ activeHasKey: hasKey })} />);
    const options = [...screen.getByRole<HTMLSelectElement>('combobox', { name: 'Switch active model profile' }).options];
    expect(options.map((o) => o.textContent)).toEqual(labels);
    expect(profileOptionLabel(profiles[0], 'local', hasKey)).toBe(hasKey ? 'Orvane Cloud' : 'Orvane Cloud (no key)');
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
