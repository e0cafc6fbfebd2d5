import { afterEach, describe, expect, it, vi } from 'vitest';
import * as React from 'react';
import { act, cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { ConfirmDialog, useConfirm } from '../../src/shared/confirm';
import { InputDialog } from '../../src/shared/InputDialog';
import { createGenerationProgress } from '../../src/generation/progress';

afterEach(cleanup);

describe('useConfirm', () => {
  it('answers an open confirmation no when a new one arrives, and shows the new one', async () => {
    const { result } = renderHook(() => useConfirm());
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => void (first = result.current.confirm({ title: 'One', message: 'm1' })));
    act(() => void (second = result.current.confirm({ title: 'Two', message: 'm2' })));
    await expect(first).resolves.toBe(false);
    expect(result.current.dialogProps).toMatchObject({ isOpen: true, title: 'Two' });
    act(() => result.current.dialogProps.onConfirm());
    await expect(second).resolves.toBe(true);
    expect(result.current.dialogProps.isOpen).toBe(false);
  });
});

describe('ConfirmDialog', () => {
  const open = (extra: Partial<Parameters<typeof ConfirmDialog>[0]> = {}) => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(
      <ConfirmDialog isOpen title="Delete report?" message={'Line one\nLine two'} onConfirm={onConfirm} onCancel={onCancel} {...extra} />,
    );
    return { onConfirm, onCancel };
  };

  it.each([
    { how: 'the cancel button', act: () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })), answer: 'cancel' },
    { how: 'the confirm button', act: () => fireEvent.click(screen.getByRole('button', { name: 'Confirm' })), answer: 'confirm' },
    { how: 'Escape', act: () => fireEvent.keyDown(window, { key: 'Escape' }), answer: 'cancel' },
    { how: 'a click on the backdrop', act: () => fireEvent.click(screen.getByTestId('confirm-backdrop')), answer: 'cancel' },
  ])('answers by $how', ({ act: run, answer }) => {
    const { onConfirm, onCancel } = open();
    run();
    expect(onConfirm).toHaveBeenCalledTimes(answer === 'confirm' ? 1 : 0);
    expect(onCancel).toHaveBeenCalledTimes(answer === 'cancel' ? 1 : 0);
  });

  it('is a labelled alert dialog, cancel first, confirm focused', () => {
    open({ variant: 'danger', confirmLabel: 'Delete' });
    const dialog = screen.getByRole('alertdialog');
    expect(dialog.getAttribute('aria-labelledby')).toBe('confirm-dialog-title');
    expect(document.getElementById('confirm-dialog-message')!.textContent).toBe('Line one\nLine two');
    const buttons = screen.getAllByRole('button').map((b) => b.textContent);
    expect(buttons).toEqual(['Cancel', 'Delete']);
    expect(document.activeElement?.textContent).toBe('Delete');
    expect(screen.getByRole('button', { name: 'Delete' }).className).toContain('btn-danger');
  });

  it('leaves the focus where the user put it when the host renders again', () => {
    const props = { isOpen: true, title: 't', message: 'm', onConfirm: () => {} };
    const { rerender } = render(<ConfirmDialog {...props} onCancel={() => {}} />);
    screen.getByRole('button', { name: 'Cancel' }).focus();
    const onCancel = vi.fn();
    rerender(<ConfirmDialog {...props} onCancel={onCancel} />);
    expect(document.activeElement?.textContent).toBe('Cancel');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('focuses cancel with focusCancel', () => {
    open({ focusCancel: true });
    expect(document.activeElement?.textContent).toBe('Cancel');
  });

  it('renders nothing while closed', () => {
    const { container } = render(<ConfirmDialog isOpen={false} onConfirm={() => {}} onCancel={() => {}} />);
    expect(container.innerHTML).toBe('');
  });
});

describe('InputDialog', () => {
  const items = [
    { id: 'a', label: 'Alpha' },
    { id: 'b', label: 'Beta' },
    { id: 'c', label: 'Gamma', disabled: true, disabledReason: 'Already added' },
  ];
  const confirmButton = () => screen.getByRole('button', { name: 'Confirm' }) as HTMLButtonElement;

  it.each([
    { name: 'single choice takes the last click', multiple: false, clicks: ['Alpha', 'Beta'], ids: ['b'] },
    { name: 'single choice clears on a second click', multiple: false, clicks: ['Alpha', 'Alpha'], ids: null },
    { name: 'multiple toggles each', multiple: true, clicks: ['Alpha', 'Beta', 'Alpha'], ids: ['b'] },
    { name: 'a disabled item is not taken', multiple: true, clicks: ['Gamma', 'Beta'], ids: ['b'] },
  ])('$name', ({ multiple, clicks, ids }) => {
    const onConfirm = vi.fn();
    const onClose = vi.fn();
    render(<InputDialog isOpen title="Add Domain" items={items} multiple={multiple} onConfirm={onConfirm} onClose={onClose} />);
    for (const label of clicks) fireEvent.click(screen.getByText(label));
    if (ids === null) {
      expect(confirmButton().disabled).toBe(true);
      return;
    }
    fireEvent.click(confirmButton());
    expect(onConfirm).toHaveBeenCalledWith(ids);
    expect(onClose).toHaveBeenCalled();
  });

  it('confirms at once without items or required text', () => {
    const onConfirm = vi.fn();
    render(<InputDialog isOpen title="T" onConfirm={onConfirm} onClose={() => {}} />);
    fireEvent.click(confirmButton());
    expect(onConfirm).toHaveBeenCalledWith([]);
  });

  it('refuses a blank required text and hands over the trimmed one', () => {
    const onConfirmWithText = vi.fn();
    render(
      <InputDialog isOpen title="T" requireTextInput textInputLabel="Name" onConfirmWithText={onConfirmWithText} onClose={() => {}} />,
    );
    const field = screen.getByLabelText('Name');
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: '   ' } });
    expect(confirmButton().disabled).toBe(true);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirmWithText).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  Case A ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(onConfirmWithText).toHaveBeenCalledWith('Case A', []);
  });

  it('shows the reason of a disabled item', () => {
    render(<InputDialog isOpen title="T" items={items} onClose={() => {}} />);
    expect(screen.getByText('Already added')).toBeTruthy();
    expect(screen.getByText('Gamma').closest('button')!.title).toBe('Already added');
  });
});

describe('modal focus', () => {
  function Opener({ children }: { children: (close: () => void) => React.ReactNode }) {
    const [open, setOpen] = React.useState(false);
    return (
      <>
        <button type="button" onClick={() => setOpen(true)}>
          Open
        </button>
        {open && children(() => setOpen(false))}
      </>
    );
  }

  it.each([
    { name: 'InputDialog', dialog: (close: () => void) => <InputDialog isOpen title="New Episode" requireTextInput textInputLabel="Date" onClose={close} /> },
    {
      name: 'ConfirmDialog',
      dialog: (close: () => void) => <ConfirmDialog isOpen title="Delete person?" message="m" confirmLabel="Delete person" onConfirm={close} onCancel={close} />,
    },
  ])('$name takes the focus, keeps Tab inside, closes on Escape and gives the focus back', ({ dialog }) => {
    render(<Opener>{dialog}</Opener>);
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    const panel = screen.queryByRole('dialog') ?? screen.getByRole('alertdialog');
    expect(panel.contains(document.activeElement)).toBe(true);
    const inside = [...panel.querySelectorAll<HTMLElement>('button:not([disabled]), input')];
    inside.at(-1)!.focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Tab' });
    expect(document.activeElement).toBe(inside[0]);
    fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(inside.at(-1));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('does not submit on Enter while the confirm button is disabled', () => {
    const onConfirmWithText = vi.fn();
    render(<InputDialog isOpen title="Close Episode" requireTextInput textInputLabel="Closing date" onClose={() => {}} onConfirmWithText={onConfirmWithText} />);
    fireEvent.keyDown(screen.getByLabelText('Closing date'), { key: 'Enter' });
    expect(onConfirmWithText).not.toHaveBeenCalled();
  });
});

describe('fullscreen report editor', () => {
  it('closes on Escape and gives the focus back', async () => {
    const { FullscreenReportEditor } = await import('../../src/shell/FullscreenReportEditor');
    function Host() {
      const [open, setOpen] = React.useState(false);
      return (
        <>
          <button type="button" onClick={() => setOpen(true)}>
            Expand
          </button>
          {open && (
            <FullscreenReportEditor text="# R" onChange={() => {}} reportFile="r.md" saveState="idle" progress={createGenerationProgress()} pipelineRunning={false} onSave={() => {}} onClose={() => setOpen(false)} />
          )}
        </>
      );
    }
    render(<Host />);
    const opener = screen.getByRole('button', { name: 'Expand' });
    opener.focus();
    fireEvent.click(opener);
    const panel = screen.getByRole('dialog', { name: 'Fullscreen report editor' });
    expect(panel.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
