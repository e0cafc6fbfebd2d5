import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { LibraryDialog } from '../../src/library/LibraryDialog';
import { useLibraryStore } from '../../src/library/useLibraryStore';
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

function Harness({ onUse, onClose }: { onUse: (s: unknown) => void; onClose: () => void }) {
  const lib = useLibraryStore({ vaultPath: null });
  return <LibraryDialog lib={lib} onClose={onClose} profiles={[]} activeServerPromptId="active-one" onUseServerPrompt={onUse} />;
}
const mount = () => {
  const onUse = vi.fn();
  const onClose = vi.fn();
  render(<Harness onUse={onUse} onClose={onClose} />);
  return { onUse, onClose, user: userEvent.setup() };
};

describe('library dialog', () => {
  it('opens on the tab row and moves between tabs with the arrow keys', async () => {
    const { user } = mount();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'Snippets' })));
    await user.keyboard('{ArrowLeft}');
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'Server Prompts' }));
    expect(screen.getByRole('tab', { name: 'Server Prompts' }).getAttribute('aria-selected')).toBe('true');
  });

  it('refuses a reserved snippet name and keeps the old one', async () => {
    const { user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Snippets' }));
    await user.click(screen.getByRole('button', { name: 'Add Snippet' }));
    const name = screen.getByRole('textbox', { name: 'Snippet name' }) as HTMLInputElement;
    await user.clear(name);
    await user.type(name, 'transcription');
    expect(name.value).not.toBe('transcription');
    expect(vi.mocked(console.warn).mock.calls.some((c) => String(c[0]).includes('"transcription" is a reserved placeholder'))).toBe(true);
  });

  it('shows the hosted prompts with their warnings and hands a pick to the root', async () => {
    bridge.on('list_hosted_prompts', () => [
      { prompt_id: 'active-one', model: 'claude-opus-5', environment: 'prod', content: '', updated_at: null, variables: ['topic'], body_only_variables: [] },
      { prompt_id: 'other', model: null, environment: null, content: '', updated_at: null, variables: ['a'], body_only_variables: ['b'] },
    ]);
    const { onUse, user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Server Prompts' }));
    await screen.findByText('other');
    const items = screen.getAllByRole('listitem');
    expect(within(items[0]).getByText('Active')).toBeTruthy();
    within(items[1]).getByText('No model declared in the prompt frontmatter — the server may reject generations.');
    within(items[1]).getByText('Body uses variables missing from input.schema: b.');
    await user.click(within(items[1]).getByRole('button', { name: 'Use for generation' }));
    expect(onUse).toHaveBeenCalledWith({ promptId: 'other', model: null, variables: ['a'], bodyOnlyVariables: ['b'] });
  });

  it('shows a failed hosted prompt list with its message', async () => {
    bridge.on('list_hosted_prompts', () => Promise.reject({ type: 'NetworkError', message: 'offline' }));
    const { user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Server Prompts' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe("Couldn't load server prompts. offline"));
  });

  it('records an import error in the dialog for a file that is a list', async () => {
    bridge.on('plugin:dialog|open', () => '/lib.json');
    bridge.on('read_export_file', () => '[]');
    const { user } = mount();
    await user.click(screen.getByRole('button', { name: 'Import' }));
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Import error: Invalid file: expected a JSON object'));
  });

  it('adds a domain by Enter, refuses a name the vault cannot hold as a folder, and offers no primary choice', async () => {
    const { user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Domains' }));
    const rows = () => screen.getAllByRole('textbox', { name: /^Name of domain / }).map((i) => (i as HTMLInputElement).value);
    const before = rows();
    expect(screen.queryByRole('radio')).toBeNull();
    expect(screen.queryByText('Primary')).toBeNull();
    const field = screen.getByRole('textbox', { name: 'New domain name...' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: 'Sub/Dir' } });
    await user.type(field, '{Enter}');
    expect(screen.getByRole('alert').textContent).toBe('Domain name contains invalid path characters');
    expect(rows()).toEqual(before);
    fireEvent.change(field, { target: { value: '  Sports Medicine ' } });
    expect(screen.queryByRole('alert')).toBeNull();
    await user.type(field, '{Enter}');
    expect(rows()).toEqual([...before, 'Sports Medicine']);
    expect(field.value).toBe('');
  });

  it.each([
    { name: 'a name no folder can carry', typed: 'Sub/Dir', message: 'Domain name contains invalid path characters' },
    { name: 'a blank name', typed: '   ', message: 'Domain name cannot be empty' },
    { name: "another domain's name", typed: 'cardiology', message: 'A domain named "Cardiology" already exists' },
  ])('marks a rename to $name beside its row and refuses Save until it is mended', async ({ typed, message }) => {
    const { onClose, user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Domains' }));
    const fields = () => screen.getAllByRole('textbox', { name: /^Name of domain / }) as HTMLInputElement[];
    const row = fields().findIndex((f) => f.value !== 'Cardiology' && f.value !== 'Occupational Medicine');
    const field = fields()[row];
    const before = field.value;
    await user.clear(field);
    await user.type(field, typed);
    // Typing keeps the focus in the field, letter after letter.
    expect(document.activeElement).toBe(field);
    expect(field.getAttribute('aria-invalid')).toBe('true');
    const error = within(field.closest('li')!).getByRole('alert');
    expect(error.textContent).toBe(message);
    expect(field.getAttribute('aria-describedby')).toBe(error.id);

    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText('A domain name needs fixing in Domains before the library can be saved.')).toBeTruthy();
    expect(localStorage.getItem('ov_specialties')).toBeNull();
    expect(bridge.callsOf('save_specialties_list')).toEqual([]);

    await user.clear(field);
    await user.type(field, `${before} 2`);
    expect(screen.queryByRole('alert')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Save' }));
    expect(onClose).toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem('ov_specialties')!)[row].name).toBe(`${before} 2`);
  });

  it.each([
    { typed: '', message: 'Domain name cannot be empty' },
    { typed: 'CARDIOLOGY', message: 'A domain named "Cardiology" already exists' },
  ])('answers Add of $typed with $message and adds no domain', async ({ typed, message }) => {
    const { user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Domains' }));
    const count = screen.getAllByRole('textbox', { name: /^Name of domain / }).length;
    const field = screen.getByRole('textbox', { name: 'New domain name...' }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: typed } });
    await user.click(screen.getByRole('button', { name: 'Add' }));
    expect(screen.getByRole('alert').textContent).toBe(message);
    expect(screen.getAllByRole('textbox', { name: /^Name of domain / })).toHaveLength(count);
  });

  it('Cancel leaves the saved library as it was', async () => {
    const { onClose, user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Categories' }));
    await user.type(screen.getByRole('textbox', { name: 'New category name...' }), 'extra{Enter}');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalled();
    expect(localStorage.getItem('ov_categories')).toBeNull();
  });
});
