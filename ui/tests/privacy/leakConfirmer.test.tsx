import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { invoke } from '../../src/bridge';
import { guardedInvoke, registerLeakConfirmer, setPrivacyMode } from '../../src/privacy/guard';
import { leakConfirmRequest, usePrivacyGuardRegistration } from '../../src/privacy/leakConfirmer';
import { ConfirmDialog, useConfirm } from '../../src/shared/confirm';

vi.mock('../../src/bridge', () => ({ invoke: vi.fn() }));
const invokeMock = vi.mocked(invoke);

function Root() {
  const { confirm, dialogProps } = useConfirm();
  usePrivacyGuardRegistration(confirm);
  return <ConfirmDialog {...dialogProps} />;
}

beforeEach(() => setPrivacyMode('protected'));
afterEach(() => {
  cleanup();
  invokeMock.mockReset();
  registerLeakConfirmer(null);
});

const call = (userPrompt: string) =>
  guardedInvoke('generate_report', { provider: 'ollama', userPrompt }, { mustNotContain: ['Jan Jansen', 'Bouw BV'] });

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
    invokeMock.mockResolvedValue('sent');
    render(<Root />);
    const first = call('over Jan Jansen');
    await screen.findByRole('alertdialog');
    const second = call('over Bouw BV');
    await expect(second).rejects.toThrow(/the call was blocked/);
    expect(screen.getAllByRole('alertdialog')).toHaveLength(1);
    expect(screen.getByText(/still contains 'Jan Jansen'/)).toBeTruthy();
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Cancel'));
    const send = screen.getByRole('button', { name: 'Send anyway' });
    expect(send.className).toContain('btn-danger');
    await act(async () => fireEvent.click(send));
    await expect(first).resolves.toBe('sent');
    expect(invokeMock).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('cancel refuses, and the next request asks again', async () => {
    render(<Root />);
    const first = call('Jan Jansen').catch((e: Error) => e.message);
    await screen.findByRole('alertdialog');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    expect(await first).toMatch(/the call was blocked/);
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    const again = call('Jan Jansen').catch((e: Error) => e.message);
    await screen.findByRole('alertdialog');
    // Escape is heard once the dialog has taken the focus.
    await waitFor(() => expect(document.activeElement?.textContent).toBe('Cancel'));
    await act(async () => fireEvent.keyDown(window, { key: 'Escape' }));
    expect(await again).toMatch(/the call was blocked/);
    expect(invokeMock).not.toHaveBeenCalled();
  });

  it('blocks every leak once the root is gone', async () => {
    const { unmount } = render(<Root />);
    unmount();
    await expect(call('Jan Jansen')).rejects.toThrow(/the call was blocked/);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
