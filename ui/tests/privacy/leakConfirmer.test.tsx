import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { invoke } from '../../src/bridge';
import { dispatchBackground, registerLeakConfirmer, setPrivacyMode } from '../../src/privacy/guard';
import { leakConfirmRequest, usePrivacyGuardRegistration } from '../../src/privacy/leakConfirmer';
import { ConfirmDialog, useConfirm } from '../../src/shared/confirm';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

function Root() {
  const { confirm, dialogProps } = useConfirm();
  usePrivacyGuardRegistration(confirm);
  return <ConfirmDialog {...dialogProps} />;
}

beforeEach(() => {
  setPrivacyMode('protected');
  vault();
});
afterEach(() => {
  cleanup();
  invokeMock.mockReset();
  registerLeakConfirmer(null);
});

// A background job of no session that names a person and an organisation of the vault: the back end
// could not put their codes back, so they stay as written and the guard asks.
const vault = () =>
  invokeMock.mockImplementation(async (command: string) => {
    if (command === 'get_patient_metadata') return { name: 'Jan Jansen' } as never;
    if (command === 'get_all_companies') return [] as never;
    if (command === 'start_background_report_generation') return 'sent' as never;
    throw new Error(`unexpected ${command}`);
  });
const started = () => invokeMock.mock.calls.filter(([c]) => c === 'start_background_report_generation').length;
const call = (userPrompt: string) =>
  dispatchBackground({ vaultPath: '/v', persons: ['Jan Jansen (1980-01-01)'], organisations: ['Bouw BV'] }, [{ provider: 'ollama', userPrompt }]);

describe('leak confirmation dialog', () => {
  it.each([
    {
      names: ['Jansen'],
      message:
        "This text still contains 'Jansen' — protecting names did not replace it. You can send anyway (the names leave this computer) or cancel and edit the text.",
    },
    {
      names: ['Jansen', 'Bouw BV'],
      message:
        "This text still contains 'Jansen', 'Bouw BV' — protecting names did not replace them. You can send anyway (the names leave this computer) or cancel and edit the text.",
    },
  ])('words the question for $names', ({ names, message }) => {
    expect(leakConfirmRequest(names)).toEqual({
      title: 'Send text with real names?',
      message,
      confirmLabel: 'Send anyway',
      variant: 'danger',
      focusCancel: true,
    });
  });

  it('shows one dialog at a time: a second request is refused at once, the open one stays', async () => {
    render(<Root />);
    const first = call('over Jan Jansen');
    await screen.findByRole('alertdialog');
    const second = call('over Bouw BV');
    await expect(second).rejects.toThrow(/background generation was blocked/);
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    expect(screen.getByText(/still contains 'Jan Jansen'/)).toBeTruthy();
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Cancel'));
    const send = screen.getByRole('button', { name: 'Send anyway' });
    expect(send.className).toContain('btn-danger');
    await act(async () => fireEvent.click(send));
    await expect(first).resolves.toBeUndefined();
    expect(started()).toBe(1);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('cancel refuses, and the next request asks again', async () => {
    render(<Root />);
    const first = call('Jan Jansen').catch((e: Error) => e.message);
    await screen.findByRole('alertdialog');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    expect(await first).toMatch(/background generation was blocked/);
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    const again = call('Jan Jansen').catch((e: Error) => e.message);
    await screen.findByRole('alertdialog');
    // Escape is heard once the dialog has taken the focus.
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Cancel'));
    await act(async () => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(await again).toMatch(/background generation was blocked/);
    expect(started()).toBe(0);
  });

  it('blocks every leak once the root is gone', async () => {
    const { unmount } = render(<Root />);
    unmount();
    await expect(call('Jan Jansen')).rejects.toThrow(/background generation was blocked/);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
