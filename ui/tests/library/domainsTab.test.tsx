// The library's Domains tab on a working copy, as the dialog hosts it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { DomainsTab } from '../../src/library/ListTabs';
import { useLibraryStore } from '../../src/library/useLibraryStore';
import type { SpecialtyDefinition } from '../../src/specialties/specialtyList';

vi.mock('../../src/bridge', async () => (await import('../settings/fakeBridge')).mockBridge());

const d = (name: string, extra: Partial<SpecialtyDefinition> = {}): SpecialtyDefinition => ({ name, hasEpisodes: true, alwaysCreate: false, ...extra });
let lib: ReturnType<typeof useLibraryStore>;

function Harness({ confirm }: { confirm: () => Promise<boolean> }) {
  const store = useLibraryStore({ vaultPath: null });
  useEffect(() => {
    lib = store;
  });
  return <DomainsTab lib={store} confirm={confirm} />;
}
const mount = (list: SpecialtyDefinition[], confirm = async () => true) => {
  localStorage.setItem('ov_specialties', JSON.stringify(list));
  render(<Harness confirm={confirm} />);
};
const working = () => lib.tempLibrary.specialties.map((x) => [x.name, Boolean(x.isPrimary)]);

beforeEach(() => localStorage.clear());
afterEach(cleanup);

describe('Domains tab', () => {
  it('keeps the only domain and explains why', () => {
    mount([d('Lab', { isPrimary: true })]);
    expect((screen.getByTitle('The vault needs at least one domain') as HTMLButtonElement).disabled).toBe(true);
  });

  it('warns on deleting the primary, locks its auto-create and marks a prompt that is set', () => {
    mount([d('A', { isPrimary: true }), d('B', { systemPrompt: ' x ' }), d('C', { systemPrompt: '  ' })]);
    expect((screen.getAllByRole('checkbox') as HTMLInputElement[]).map((b) => b.disabled)).toEqual([true, false, false]);
    expect(screen.getAllByTitle('Prompt set')).toHaveLength(1);
    expect(screen.getAllByTitle("Edit this domain's own system prompt")).toHaveLength(3);
    fireEvent.click(screen.getByTitle('Delete domain — another will take over as the fallback for saves that name no domain'));
    expect(working()).toEqual([
      ['B', true],
      ['C', false],
    ]);
  });

  it('adds a trimmed name with the chosen icon and returns the form to FileText', () => {
    mount([d('A', { isPrimary: true })]);
    const field = screen.getByPlaceholderText('New domain name...') as HTMLInputElement;
    fireEvent.change(field, { target: { value: '  Sports ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Icon of the new domain: File text' }));
    fireEvent.click(screen.getByRole('option', { name: 'Dumbbell' }));
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    expect(lib.tempLibrary.specialties[1]).toEqual({ name: 'Sports', icon: 'Dumbbell', hasEpisodes: true, alwaysCreate: false });
    expect(lib.tempLibrary.categoryDescriptions.sports).toBe('Templates and snippets for Sports');
    expect(field.value).toBe('');
    expect(screen.getByRole('button', { name: 'Icon of the new domain: File text' })).toBeTruthy();
  });

  it('highlights a starred row and says how to unstar it', () => {
    mount([d('A', { isPrimary: true }), d('B')]);
    fireEvent.click(screen.getByRole('button', { name: 'Star B' }));
    const unstar = screen.getByRole('button', { name: 'Unstar B' });
    expect(unstar.getAttribute('title')).toBe('Starred — shows at the top of domain dropdowns. Click to unstar.');
    expect(unstar.closest('li')?.classList.contains('is-starred')).toBe(true);
  });

  it('shows the icons themselves, named in words, and picks one by keyboard', () => {
    mount([d('Lab', { isPrimary: true, icon: 'FlaskConical' })]);
    const trigger = screen.getByRole('button', { name: 'Icon of Lab: Flask conical' });
    expect(document.querySelector('select')).toBeNull();
    fireEvent.click(trigger);
    const options = screen.getAllByRole('option');
    // Every choice draws its icon and is named in words, never by its code name.
    expect(options.every((o) => o.querySelector('svg') !== null && !/[a-z][A-Z]|Icon$/.test(o.getAttribute('aria-label')!))).toBe(true);
    expect(options.map((o) => o.getAttribute('aria-label'))).toContain('Crosshair');
    const selected = screen.getByRole('option', { selected: true });
    expect(selected.getAttribute('aria-label')).toBe('Flask conical');
    fireEvent.keyDown(selected, { key: 'ArrowRight' });
    fireEvent.keyDown(options[2], { key: 'Enter' });
    expect(lib.tempLibrary.specialties[0].icon).toBe('ScanLine');
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    { answer: true, length: 20 },
    { answer: false, length: 1 },
  ])('Reset to Defaults, answered $answer, leaves $length domains', async ({ answer, length }) => {
    const confirm = vi.fn(async () => answer);
    mount([d('Only', { isPrimary: true })], confirm);
    fireEvent.click(screen.getByRole('button', { name: 'Reset to Defaults' }));
    await vi.waitFor(() => expect(confirm).toHaveBeenCalled());
    expect(confirm.mock.calls[0]).toEqual([
      expect.objectContaining({ title: 'Reset Domains', message: 'Reset domains to defaults? This will replace your current list.', variant: 'danger' }),
    ]);
    await vi.waitFor(() => expect(lib.tempLibrary.specialties).toHaveLength(length));
  });
});
