// The window's layers: the innermost takes Escape and keeps Tab, the focus goes back to each opener.
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { Dialog } from '../../src/shared/Dialog';
import { FullscreenPanel } from '../../src/shared/FullscreenPanel';
import { DropdownMenu } from '../../src/shared/menus';

afterEach(cleanup);

const escape = () => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Tab', shiftKey });

/** A dialog with a menu and a fullscreen text inside, as the person and organisation dialogs have them. */
function Host() {
  const [open, setOpen] = useState(false);
  const [full, setFull] = useState(false);
  const [disabled, setDisabled] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <Dialog title="Outer" label="Outer" onClose={() => setOpen(false)}>
          <button type="button" onClick={() => setFull(true)}>
            Expand
          </button>
          <DropdownMenu items={[{ label: 'Item', onClick: () => {} }]} />
          <button type="button" disabled={disabled} onClick={() => setDisabled(true)}>
            Last
          </button>
          {full && (
            <FullscreenPanel title="Notes (Fullscreen)" label="Notes (Fullscreen)" onClose={() => setFull(false)}>
              <textarea aria-label="Notes" />
            </FullscreenPanel>
          )}
        </Dialog>
      )}
    </>
  );
}

function openOuter() {
  render(<Host />);
  const opener = screen.getByRole('button', { name: 'Open' });
  opener.focus();
  fireEvent.click(opener);
  return { opener, outer: screen.getByRole('dialog', { name: 'Outer' }) };
}

describe('layers', () => {
  it('closes the fullscreen text alone on Escape, the focus back on its opener, and then the dialog', () => {
    const { opener, outer } = openOuter();
    const expand = screen.getByRole('button', { name: 'Expand' });
    expand.focus();
    fireEvent.click(expand);
    const full = screen.getByRole('dialog', { name: 'Notes (Fullscreen)' });
    expect(full.contains(document.activeElement)).toBe(true);
    for (let i = 0; i < 4; i++) tab();
    expect(full.contains(document.activeElement)).toBe(true);
    escape();
    expect(screen.queryByRole('dialog', { name: 'Notes (Fullscreen)' })).toBeNull();
    expect(document.activeElement).toBe(expand);
    expect(outer.isConnected).toBe(true);
    escape();
    expect(screen.queryByRole('dialog', { name: 'Outer' })).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('closes an open menu on Escape and leaves the dialog around it open', () => {
    openOuter();
    const actions = screen.getByRole('button', { name: 'Actions' });
    actions.focus();
    fireEvent.click(actions);
    expect(document.activeElement).toBe(screen.getByRole('menuitem', { name: 'Item' }));
    escape();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(actions);
    expect(screen.getByRole('dialog', { name: 'Outer' })).toBeTruthy();
  });

  it('keeps Tab inside from a control that turned disabled, and takes the focus back when it fell to the page', async () => {
    const { outer } = openOuter();
    const last = screen.getByRole('button', { name: 'Last' });
    last.focus();
    fireEvent.click(last);
    expect(last).toHaveProperty('disabled', true);
    tab();
    expect(outer.contains(document.activeElement)).toBe(true);
    (document.activeElement as HTMLElement).blur();
    expect(document.activeElement).toBe(document.body);
    // Something inside changes while the focus is on the page: it comes back to the dialog.
    outer.appendChild(document.createElement('span'));
    await waitFor(() => expect(document.activeElement).toBe(outer));
  });

  it('wraps Tab and Shift+Tab at the ends of the dialog', () => {
    const { outer } = openOuter();
    const inside = [...outer.querySelectorAll<HTMLElement>('button:not([disabled])')];
    inside.at(-1)!.focus();
    tab();
    expect(document.activeElement).toBe(inside[0]);
    tab(true);
    expect(document.activeElement).toBe(inside.at(-1));
  });
});
