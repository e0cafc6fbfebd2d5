import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { correspondenceFrom, episodeCount, isClosedEpisodeFolder, reportFileLabel } from '../../src/vault/labels';
import type { VaultIndex } from '../../src/vault/types';
import { VaultIndexSidebar, type VaultIndexSidebarProps } from '../../src/shell/VaultIndexSidebar';
import { sidebarHandlers } from '../support/sidebarHandlers';

vi.mock('../../src/bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../src/bridge')>()),
  invoke: async () => [],
}));

afterEach(cleanup);

describe('labels', () => {
  it.each([
    ['202403011430 Intake letter.md', '2024-03-01 14:30 Intake letter'],
    ['2024-03-01_14-30_consultation.md', '2024-03-01 14:30 Consultation'],
    ['2024-03-01_14-30_work_capacity.md', '2024-03-01 14:30 Work'],
    ['notes.md', 'notes'],
    ['scan.pdf', 'scan.pdf'],
  ])('report %s shows as %s', (name, label) => expect(reportFileLabel(name)).toBe(label));

  it.each([
    ['Episode_2024-01-01_2024-02-01', true],
    ['Preventief_2024-01-01_2024-02-01', true],
    ['Episode_2024-01-01', false],
    ['Episode_2024-01-01_2024-02-01x', false],
  ])('episode %s closed: %s', (name, closed) => expect(isClosedEpisodeFolder(name)).toBe(closed));

  it('counts sessions of a session-based episode, else reports and recordings', () => {
    expect(episodeCount(['a.md', 'b.md'])).toBe(2);
    expect(episodeCount({ consultations: { Consultation_1: [], Consultation_2: ['x'] }, files: ['a.md'] })).toBe(2);
    expect(episodeCount({ files: ['a.md'], recordings: ['r.wav'] })).toBe(2);
  });

  it.each([
    [{ report_type: 'clinical_correspondence', author_specialty: 'Cardiology', author_name: 'Dr. Chen' }, 'Cardiology — Dr. Chen'],
    [{ report_type: 'clinical_correspondence', author_name: 'Dr. Chen' }, 'Dr. Chen'],
    [{ report_type: 'clinical_correspondence' }, 'external'],
    [{ report_type: 'consultation', author_name: 'x' }, null],
  ])('correspondence badge of %o', (meta, text) => expect(correspondenceFrom(meta)).toBe(text));
});

const index: VaultIndex = {
  'Anon 2024-05-01 10:00': { is_private: true, cases: [], companies: [], searchText: '', specialties: {} },
  'Doe, Jane (1980-01-01)': {
    cases: [{ id: 'c1', label: 'Knee', createdAt: 0, updatedAt: 0, notes: '<b>not bold</b>' }],
    companies: ['Acme'],
    searchText: '',
    specialties: {
      'Occupational Medicine': {
        type: 'episodes',
        episodes: {
          'Episode_2024-03-01': { consultations: { 'Consultation_2024-05-01': ['a.pdf', 'b.md'] }, files: ['202403011430 Intake.md'] },
          'Episode_2023-01-01_2023-06-01': ['2023-01-02_09-00_consultation.md'],
        },
      },
    },
  },
};

function setup(extra: Partial<VaultIndexSidebarProps> = {}) {
  const sets = { persons: new Set(['Doe, Jane (1980-01-01)']), specialties: new Set(['Doe, Jane (1980-01-01)_Occupational Medicine']), episodes: new Set<string>(), cases: new Set<string>() };
  const props: VaultIndexSidebarProps = {
    ...sidebarHandlers(),
    filteredVaultIndex: index,
    searchQuery: '',
    setSearchQuery: vi.fn(),
    expandedPersons: sets.persons,
    expandedSpecialties: sets.specialties,
    expandedEpisodes: new Set(['Doe, Jane (1980-01-01)_Occupational Medicine_Episode_2024-03-01', 'Doe, Jane (1980-01-01)_Occupational Medicine_Episode_2023-01-01_2023-06-01']),
    expandedCases: new Set(['Doe, Jane (1980-01-01)_case_c1']),
    togglePerson: vi.fn(),
    toggleSpecialty: vi.fn(),
    toggleEpisode: vi.fn(),
    toggleCase: vi.fn(),
    collapseAll: vi.fn(),
    currentReport: null,
    vaultPath: null,
    onRefresh: vi.fn(),
    onSelectVaultFolder: vi.fn(),
    onOpenConsultation: vi.fn(),
    onNewConsultation: vi.fn(),
    onOpenFolder: vi.fn(),
    onEditCase: vi.fn(),
    onDeleteCase: vi.fn(),
    ...extra,
  };
  render(<VaultIndexSidebar {...props} />);
  return props;
}
const item = (name: string) => screen.getByRole('treeitem', { name });

describe('VaultIndexSidebar', () => {
  it('lists private persons in their own group first, with labels, counts and the older layout without sessions', () => {
    setup();
    const rows = screen.getAllByRole('treeitem').map((r) => r.getAttribute('aria-label'));
    expect(rows).toEqual([
      'Private sessions · 1',
      'Anon 2024-05-01 10:00',
      'Doe, Jane',
      'Knee',
      'Occupational Medicine',
      'Episode 2024-03-01',
      'Session 2024-05-01',
      '2024-03-01 14:30 Intake',
      'Episode 2023-01-01 — 2023-06-01',
      '2023-01-02 09:00 Consultation',
    ]);
    expect(item('Session 2024-05-01').querySelector('.vi-count')?.getAttribute('data-count')).toBe('2 files');
    expect(item('Doe, Jane').querySelector('.vi-badge')?.getAttribute('data-count')).toBe('Acme');
    // The badges are told as the row's description; its name stays the label.
    expect(item('Doe, Jane').getAttribute('aria-description')).toBe('Acme');
    expect(item('Session 2024-05-01').getAttribute('aria-description')).toBe('2 files');
    // Case notes are text, never markup.
    expect(screen.getByText('<b>not bold</b>')).toBeTruthy();
  });

  it('gives each case a tree item of its own that opens and closes by its notes, with its menu', () => {
    const p = setup();
    const knee = item('Knee');
    expect([knee.getAttribute('aria-level'), knee.getAttribute('aria-expanded')]).toEqual(['2', 'true']);
    expect(knee.querySelector('.sv-case-notes')?.textContent).toBe('<b>not bold</b>');
    fireEvent.click(knee);
    expect(p.toggleCase).toHaveBeenCalledWith('Doe, Jane (1980-01-01)_case_c1');
    knee.focus();
    fireEvent.keyDown(knee, { key: 'ArrowLeft' });
    expect(p.toggleCase).toHaveBeenCalledTimes(2);
    fireEvent.keyDown(knee, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(item('Occupational Medicine'));
    fireEvent.click(within(knee).getByRole('button', { name: 'Actions' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Edit', 'Ask Question', 'Delete']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Delete' }));
    expect(p.onDeleteCase).toHaveBeenCalledWith('Doe, Jane (1980-01-01)', 'c1');
    expect(p.toggleCase).toHaveBeenCalledTimes(2);
  });

  it.each(['Doe, Jane', 'Knee', 'Episode 2024-03-01', '2024-03-01 14:30 Intake'])('closes the "Actions" menu of %s on Escape, the focus back on its button', (name) => {
    const p = setup();
    const actions = within(item(name)).getByRole('button', { name: 'Actions' });
    actions.focus();
    fireEvent.click(actions);
    expect(screen.getByRole('menu').contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(actions);
    expect(p.toggleCase).not.toHaveBeenCalled();
  });

  it('shows a closed case without its notes and offers its question', () => {
    const onAskCaseQuestion = vi.fn();
    setup({ expandedCases: new Set(), onAskCaseQuestion });
    expect(item('Knee').getAttribute('aria-expanded')).toBe('false');
    expect(screen.queryByText('<b>not bold</b>')).toBeNull();
    fireEvent.click(within(item('Knee')).getByRole('button', { name: 'Actions' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual(['Edit', 'Ask Question', 'Delete']);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Ask Question' }));
    expect(onAskCaseQuestion).toHaveBeenCalledWith('Doe, Jane (1980-01-01)', 'c1');
  });

  it('works by keyboard: arrows move, Enter acts, Left goes to the parent', () => {
    const p = setup();
    const tree = screen.getByRole('tree');
    const first = screen.getAllByRole('treeitem')[0];
    expect(first.tabIndex).toBe(0);
    first.focus();
    fireEvent.keyDown(first, { key: 'ArrowDown' });
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(item('Doe, Jane'));
    fireEvent.keyDown(document.activeElement!, { key: 'End' });
    expect(document.activeElement).toBe(item('2023-01-02 09:00 Consultation'));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowLeft' });
    expect(document.activeElement).toBe(item('Episode 2023-01-01 — 2023-06-01'));
    fireEvent.keyDown(document.activeElement!, { key: 'ArrowLeft' });
    expect(p.toggleEpisode).toHaveBeenCalledWith('Doe, Jane (1980-01-01)_Occupational Medicine_Episode_2023-01-01_2023-06-01');
    item('Session 2024-05-01').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    expect(p.onOpenConsultation).toHaveBeenCalledWith(
      { patient: 'Doe, Jane (1980-01-01)', specialty: 'Occupational Medicine', episode: 'Episode_2024-03-01' },
      'Consultation_2024-05-01',
    );
    expect(tree.querySelectorAll('[role=treeitem][tabindex="0"]')).toHaveLength(1);
  });

  it('transcribes a recording when its row is chosen', () => {
    const onTranscribeRecording = vi.fn();
    const person = 'Doe, Jane (1980-01-01)';
    const withTake: VaultIndex = {
      [person]: { ...index[person], specialties: { 'Occupational Medicine': { type: 'episodes', episodes: { 'Episode_2024-03-01': { recordings: ['take.m4a'] } } } } },
    };
    setup({ filteredVaultIndex: withTake, onTranscribeRecording });
    item('take.m4a').focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Enter' });
    expect(onTranscribeRecording).toHaveBeenCalledWith(person, 'Occupational Medicine', 'Episode_2024-03-01', 'take.m4a');
  });

  it.each([null, '/vaults/a'])('offers "Go to Folder" on the vault %s alike: the default vault is a vault', (vaultPath) => {
    const onOpenFolder = vi.fn();
    setup({ vaultPath, onOpenFolder });
    fireEvent.click(within(item('Episode 2024-03-01')).getByRole('button', { name: 'Actions' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toContain('Go to Folder');
    fireEvent.click(screen.getByRole('menuitem', { name: 'Go to Folder' }));
    expect(onOpenFolder).toHaveBeenCalledWith({ patient: 'Doe, Jane (1980-01-01)', specialty: 'Occupational Medicine', episode: 'Episode_2024-03-01' });
  });

  it.each([
    { row: 'Doe, Jane', asked: { kind: 'person', patient: 'Doe, Jane (1980-01-01)' } },
    { row: 'Occupational Medicine', asked: { kind: 'specialty', patient: 'Doe, Jane (1980-01-01)', specialty: 'Occupational Medicine' } },
    {
      row: 'Episode 2024-03-01',
      asked: { kind: 'episode', patient: 'Doe, Jane (1980-01-01)', specialty: 'Occupational Medicine', episode: 'Episode_2024-03-01' },
    },
    {
      row: '2024-03-01 14:30 Intake',
      asked: {
        kind: 'report', patient: 'Doe, Jane (1980-01-01)', specialty: 'Occupational Medicine', episode: 'Episode_2024-03-01',
        filename: '202403011430 Intake.md',
      },
    },
  ])('asks a question about the $asked.kind of a row', ({ row, asked }) => {
    const onAskQuestion = vi.fn();
    setup({ onAskQuestion });
    fireEvent.click(within(item(row)).getByRole('button', { name: 'Actions' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Ask Question' }));
    expect(onAskQuestion).toHaveBeenCalledWith(asked);
  });

  it.each([
    { query: 'zzz', filtered: {}, title: 'No matches found' },
    { query: '', filtered: {}, title: 'Vault is empty' },
  ])('shows "$title" when nobody is left', ({ query, filtered, title }) => {
    const p = setup({ searchQuery: query, filteredVaultIndex: filtered });
    expect(screen.getByText(title)).toBeTruthy();
    if (title === 'Vault is empty') {
      fireEvent.click(screen.getAllByRole('button', { name: /Select Vault Folder/ }).at(-1)!);
      expect(p.onSelectVaultFolder).toHaveBeenCalled();
    }
  });

  it('narrows to people with open todos once counts are given', () => {
    setup({ todoCounts: {}, referralCounts: { 'Doe, Jane (1980-01-01)': 2 } });
    fireEvent.click(screen.getByTitle('Filter: people with open todos (click again for referrals)'));
    expect(screen.getByText('No open todos')).toBeTruthy();
    fireEvent.click(screen.getByTitle('Showing people with open todos — click for referrals'));
    expect(screen.getAllByRole('treeitem')[0].getAttribute('aria-label')).toBe('Doe, Jane');
    expect(within(item('Doe, Jane')).getByTitle('2 open referrals')).toBeTruthy();
  });
});
