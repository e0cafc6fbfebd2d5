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

  it('Cancel leaves the saved library as it was', async () => {
    const { onClose, user } = mount();
    await user.click(screen.getByRole('tab', { name: 'Categories' }));
    await user.type(screen.getByRole('textbox', { name: 'New category name...' }), 'extra{Enter}');
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalled();
    expect(localStorage.getItem('ov_categories')).toBeNull();
  });
});
