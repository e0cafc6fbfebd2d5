import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, renderHook, screen, within } from '@testing-library/react';
import { invoke } from '../../src/bridge';
import { AppRoot } from '../../src/shell/AppRoot';
import { localDate } from '../../src/shared/dates';
import { ModalHost, type ModalHostProps } from '../../src/shell/ModalHost';
import { useModals, type Modal } from '../../src/shell/modals';
import { personName, vaultLabel } from '../../src/shared/names';
import type { PreviewData } from '../../src/generation/preview';
import { createGenerationProgress } from '../../src/generation/progress';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn(), listen: () => () => {} }));
const invokeMock = vi.mocked(invoke);

afterEach(() => {
  cleanup();
  invokeMock.mockReset();
});

describe('labels', () => {
  it.each([
    { path: undefined, label: 'Default vault' },
    { path: '', label: 'Default vault' },
    { path: '/home/doc/Vaults/Practice/', label: 'Practice' },
    { path: 'C:\\Users\\doc\\Vault', label: 'Vault' },
    { path: 'Solo', label: 'Solo' },
    { path: '///', label: '///' },
  ])('vault path $path is labelled $label', ({ path, label }) => {
    expect(vaultLabel(path)).toBe(label);
  });

  it.each([
    { folder: 'Jan Jansen (1980-01-02)', name: 'Jan Jansen' },
    { folder: 'Jan (Jr) (1980-01-02)', name: 'Jan' },
    { folder: 'Anon', name: 'Anon' },
  ])('person folder $folder is $name', ({ folder, name }) => {
    expect(personName(folder)).toBe(name);
  });

  it('writes the local date', () => {
    expect(localDate(new Date(2026, 0, 5, 23, 59))).toBe('2026-01-05');
  });
});

describe('AppRoot', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  const route = (check: () => Promise<unknown>) =>
    invokeMock.mockImplementation(async (cmd: string) => {
      if (cmd === 'plugin:app|version') return '0.3.11' as never;
      if (cmd === 'plugin:updater|check') return (await check()) as never;
      if (cmd === 'get_vault_index') return {} as never;
      if (cmd === 'get_launch_vault') return null as never;
      throw new Error(cmd);
    });

  it('shows the version and the default vault label', async () => {
    route(async () => null);
    render(<AppRoot />);
    await act(async () => {});
    expect(screen.getByTestId('app-version').textContent).toBe('v0.3.11');
    expect(screen.getByTestId('vault-label').textContent?.trim()).toBe('Default vault');
  });

  it('leaves the version unset when reading it fails', async () => {
    invokeMock.mockRejectedValue('Command plugin:app|version not found');
    render(<AppRoot />);
    await act(async () => {});
    expect(screen.queryByTestId('app-version')).toBeNull();
  });

  it('hides the check-failure banner on dismissal', async () => {
    route(async () => {
      throw 'Command plugin:updater|check not found';
    });
    render(<AppRoot />);
    await act(async () => vi.advanceTimersByTime(3000));
    expect(screen.getByText('Command plugin:updater|check not found')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByText(/Could not check for updates/)).toBeNull();
  });

  it('retries from the banner and hides it when the check succeeds', async () => {
    let fail = true;
    route(async () => {
      if (fail) throw 'offline';
      return { rid: 1, version: '0.4.0', currentVersion: '0.3.11' };
    });
    render(<AppRoot />);
    await act(async () => vi.advanceTimersByTime(3000));
    fail = false;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Retry' })));
    expect(screen.queryByText(/Could not check for updates/)).toBeNull();
    expect(screen.getByText('Orvane Vault v0.4.0 is available.')).toBeTruthy();
  });
});

/** The host as the root draws it, with these dialogs open. */
function Host(over: Partial<ModalHostProps>) {
  const props: ModalHostProps = {
    modals: [], onClose: () => {}, preview: null, fullscreenEditor: null, vaultPath: null, refreshVault: () => {}, specialties: [],
    professionTypes: [], onCompanyRenamed: () => {}, openModal: () => {}, vaultIndex: {}, onNotify: () => {}, confirmDiscard: async () => true,
    onPersonSaved: () => {}, activeProfile: () => null, ...over,
  };
  return <ModalHost {...props} />;
}

describe('ModalHost panels', () => {
  const preview = (over: Partial<PreviewData>): PreviewData => ({ summary: 'Local template', route: 'template', ...over });

  it('shows only the prompt id, model and empty variables for a hosted prompt', () => {
    render(
      <Host
        preview={{
          preview: preview({ route: 'server-recipe', serverPromptId: 'p-1', unmappedVariables: ['a', 'b'] }),
          canSend: true,
          onGenerateReport: () => {},
          onClose: () => {},
        }}
      />,
    );
    expect(document.querySelector('.md-editor-loading, [data-testid="markdown-editor"]')).toBeNull();
    expect(screen.getByText('p-1')).toBeTruthy();
    expect(screen.getByText('(from the prompt)')).toBeTruthy();
    expect(screen.getByText('Sent empty (no matching form field): a, b')).toBeTruthy();
  });

  it.each([
    { hasKey: false, disabled: true },
    { hasKey: true, disabled: false },
  ])('"Confirm & Send" with a key: $hasKey', ({ hasKey, disabled }) => {
    const onGenerateReport = vi.fn();
    render(
      <Host
        preview={{
          preview: preview({ route: 'pipeline', systemPrompt: 's', userPrompt: 'u', sessionDocuments: [{ label: 'Letter', userPrompt: 'x', reportType: 'letter' }] }),
          canSend: hasKey,
          onGenerateReport,
          onClose: () => {},
        }}
      />,
    );
    expect(screen.getByText('Hydrated User Prompt (Template) — step 1 input')).toBeTruthy();
    expect(screen.getByText('Session Document — Letter')).toBeTruthy();
    const send = screen.getByRole('button', { name: 'Confirm & Send' }) as HTMLButtonElement;
    expect(send.disabled).toBe(disabled);
  });

  it.each([
    { file: 'Intake.md', state: 'idle' as const, label: 'Update Report', title: 'Editing Report (Fullscreen)' },
    { file: null, state: 'idle' as const, label: 'Save to Vault', title: 'Report Result (Fullscreen Editor)' },
    { file: null, state: 'saving' as const, label: 'Saving...', title: 'Report Result (Fullscreen Editor)' },
    { file: 'Intake.md', state: 'saved' as const, label: 'Saved!', title: 'Editing Report (Fullscreen)' },
  ])('fullscreen editor of $file while $state reads "$label"', ({ file, state, label, title }) => {
    const editor = { text: '# R', onChange: () => {}, reportFile: file, saveState: state, progress: createGenerationProgress(), pipelineRunning: false, onSave: () => {} };
    render(<Host fullscreenEditor={{ ...editor, onClose: () => {} }} />);
    expect(screen.getByRole('heading', { level: 2 }).textContent).toContain(title);
    const save = screen.getByRole('button', { name: label }) as HTMLButtonElement;
    expect(save.disabled).toBe(state === 'saving');
    if (file) expect(screen.getByText('Intake')).toBeTruthy();
  });

  // The host is not drawn again when a call starts or ends: the editor follows the call itself.
  it.each([false, true])('fullscreen Save waits while a call runs (pipeline running: %s)', (pipelineRunning) => {
    const progress = createGenerationProgress();
    const editor = { text: '# R', onChange: () => {}, reportFile: null, saveState: 'idle' as const, progress, pipelineRunning, onSave: () => {} };
    render(<Host fullscreenEditor={{ ...editor, onClose: () => {} }} />);
    const save = screen.getByRole('button', { name: 'Save to Vault' }) as HTMLButtonElement;
    expect(save.disabled).toBe(pipelineRunning);
    act(() => progress.set({ loading: true, status: 'sending', startedAt: 1 }));
    expect(save.disabled).toBe(true);
    act(() => progress.set({ loading: false, status: 'done', startedAt: null }));
    expect(save.disabled).toBe(pipelineRunning);
  });

  it.each(['Close', 'Escape'])('closes the prompt preview through its own state with %s', (how) => {
    const onClose = vi.fn();
    render(<Host preview={{ preview: preview({ systemPrompt: 's', userPrompt: 'u' }), canSend: true, onGenerateReport: () => {}, onClose }} />);
    const dialog = screen.getByRole('dialog', { name: 'Prompt Preview' });
    // The footer's button; the head's close button carries the same name.
    if (how === 'Close') fireEvent.click(within(dialog).getAllByRole('button', { name: 'Close' }).at(-1)!);
    else fireEvent.keyDown(document.activeElement ?? dialog, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('"New Episode" waits for a date; "Close Episode" opens with today filled in', () => {
    const onConfirmNewEpisode = vi.fn();
    const onConfirmCloseEpisode = vi.fn();
    render(
      <Host
        modals={[
          { kind: 'newEpisode', target: { patient: 'Jan Jansen (1980-01-02)', specialty: 'Occupational Medicine' }, onConfirm: onConfirmNewEpisode },
          {
            kind: 'closeEpisode',
            target: { patient: 'Jan Jansen (1980-01-02)', episode: 'e1', specialty: 'Occupational Medicine' },
            onConfirm: onConfirmCloseEpisode,
          },
        ]}
      />,
    );
    expect(screen.getByText('Create a new episode under Occupational Medicine for Jan Jansen.')).toBeTruthy();
    expect(screen.getByText('Set the closing date for this episode (Jan Jansen).')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Create Episode' }) as HTMLButtonElement).disabled).toBe(true);
    const closing = screen.getByLabelText('Closing date') as HTMLInputElement;
    expect(closing.value).toBe(localDate());
    fireEvent.click(screen.getByRole('button', { name: 'Close Episode' }));
    expect(onConfirmCloseEpisode).toHaveBeenCalledWith(localDate());
    fireEvent.change(screen.getByLabelText('Episode date'), { target: { value: '2026-12-01' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Episode' }));
    expect(onConfirmNewEpisode).toHaveBeenCalledWith('2026-12-01');
  });
});

describe('open dialogs', () => {
  const newEpisode = (specialty: string): Modal => ({ kind: 'newEpisode', target: { patient: 'P', specialty }, onConfirm: () => {} });
  const closeEpisode: Modal = { kind: 'closeEpisode', target: { patient: 'P', episode: 'e1', specialty: 'Lab' }, onConfirm: () => {} };

  it('holds one entry per kind: opening a kind again replaces it, closing removes only that kind', () => {
    const { result } = renderHook(() => useModals());
    act(() => result.current.openModal(newEpisode('Lab')));
    act(() => result.current.openModal(closeEpisode));
    act(() => result.current.openModal(newEpisode('ENT')));
    expect(result.current.modals.map((m) => m.kind)).toEqual(['closeEpisode', 'newEpisode']);
    expect(result.current.modals[1]).toMatchObject({ target: { specialty: 'ENT' } });
    act(() => result.current.closeModal('newEpisode'));
    expect(result.current.modals).toEqual([closeEpisode]);
  });

  it('stacks the dialogs in the host order, whatever order they were opened in', () => {
    render(<Host modals={[closeEpisode, newEpisode('Lab')]} />);
    expect(screen.getAllByRole('dialog').map((d) => d.getAttribute('aria-label'))).toEqual(['New Episode', 'Close Episode']);
  });
});
