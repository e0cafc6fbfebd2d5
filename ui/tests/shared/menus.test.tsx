import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { actionMenuItems, ActionMenu, DropdownMenu, type ActionMenuProps, type MenuItem } from '../../src/shared/menus';

afterEach(cleanup);

const all = (type: ActionMenuProps['type']): ActionMenuProps => {
  const h = () => {};
  return {
    type,
    onEdit: h, onAskQuestion: h, onAddSpecialty: h, onCreateCase: h, onNewEpisode: h, onNewConsultation: h,
    onAddCorrespondence: h, onAddMedicalHistory: h, onManageReferences: h, onMove: h, onCloseEpisode: h,
    onReopenEpisode: h, onExport: h, onGenerateLetter: h, onGenerateUWV: h, onLinkToCase: h, onRename: h,
    onOpenFolder: h, onDelete: h,
  };
};
const labels = (items: MenuItem[]) => items.map((i) => (i.separator ? `--${i.label}` : i.label));

describe('ActionMenu items', () => {
  it.each([
    { type: 'patient' as const, expected: ['Edit', 'Ask Question', 'Add Domain', 'New Case', 'Go to Folder', 'Delete'] },
    { type: 'specialty' as const, expected: ['Edit', 'Ask Question', 'New Episode', 'New Case', 'Go to Folder', 'Delete'] },
    {
      type: 'sick_leave' as const,
      expected: [
        'Edit', 'Ask Question', 'New Session', 'Add Clinical Correspondence', 'Add Medical History', 'Linked Episodes',
        'Move to…', 'Close Episode', 'Reopen Episode', 'Export PDF', 'Generate Letter', 'Generate UWV Form',
        '--Advanced', 'Link to Case', 'Go to Folder', 'Delete',
      ],
    },
    { type: 'report' as const, expected: ['Edit', 'Ask Question', 'Rename', 'Move to…', 'Export PDF', 'Go to Folder', 'Delete'] },
    { type: 'company' as const, expected: ['Edit', 'Ask Question', 'Export Data', 'Go to Folder', 'Delete'] },
  ])('$type lists its entries in order', ({ type, expected }) => {
    expect(labels(actionMenuItems(all(type)))).toEqual(expected);
  });

  it('lists only the entries whose handler is given and keeps the always-disabled ones disabled', () => {
    const items = actionMenuItems({ type: 'sick_leave', onGenerateLetter: () => {}, onDelete: () => {} });
    expect(items).toMatchObject([
      { label: 'Generate Letter', disabled: true },
      { label: 'Delete', variant: 'danger' },
    ]);
  });

  it('shows no menu without entries', () => {
    const { container } = render(<ActionMenu type="report" />);
    expect(container.innerHTML).toBe('');
  });
});

describe('DropdownMenu', () => {
  it('toggles on the trigger, runs an action and closes, and closes on a press outside', () => {
    const run = vi.fn();
    const beneath = vi.fn();
    render(
      <div role="presentation" onClick={beneath}>
        <DropdownMenu items={[{ label: 'Rename', onClick: run }, { separator: true, label: 'Advanced' }]} />
        <p>outside</p>
      </div>,
    );
    const trigger = screen.getByRole('button', { name: 'Actions' });
    fireEvent.click(trigger);
    expect(beneath).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename' }));
    expect(run).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(trigger);
    expect(screen.getByText('Advanced')).toBeTruthy();
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(screen.queryByRole('menu')).toBeNull();
  });
});
