import { describe, expect, it } from 'vitest';
import {
  episodeDisplayName,
  fileKind,
  isNoteFile,
  consultationDisplayName,
  splitDatedName,
  vaultFilePath,
} from '../../src/specialties/names';
import {
  addSpecialtyItems,
  canConfirmLink,
  caseSpecialtyItems,
  caseNotes,
  inlineError,
  linkChoice,
  noteTitle,
} from '../../src/specialties/rules';
import type { SpecialtyDefinition } from '../../src/specialties/specialtyList';

describe('names', () => {
  it.each([
    ['2024-05-01_scan.pdf', 'scan.pdf', '2024-05-01'],
    ['scan.pdf', 'scan.pdf', null],
    ['2024-05-01_', '2024-05-01_', null],
    ['2024-5-01_scan.pdf', '2024-5-01_scan.pdf', null],
    ['2024-05-01_2024-05-02_x.md', '2024-05-02_x.md', '2024-05-01'],
  ])('splitDatedName(%s)', (name, display, date) => {
    expect(splitDatedName(name)).toEqual({ display, date });
  });

  it.each([
    ['Episode_2024-03-01', 'Episode 2024-03-01'],
    ['Episode_2024-03-01_2024-04-30', 'Episode 2024-03-01 — 2024-04-30'],
    ['Preventief_2024-03-01', 'Preventief 2024-03-01'],
    ['2024-03 Back pain', '2024-03 Back pain'],
    ['Episode_next', 'Episode_next'],
  ])('episodeDisplayName(%s)', (folder, shown) => {
    expect(episodeDisplayName(folder)).toBe(shown);
  });

  it.each([
    ['a.md', 'note'],
    ['A.MD', 'note'],
    ['x.PDF', 'document'],
    ['p.tiff', 'image'],
    ['p.webp', 'image'],
    ['archive.tar.gz', 'file'],
    ['README', 'file'],
  ])('fileKind(%s)', (name, kind) => {
    expect(fileKind(name)).toBe(kind);
  });

  it('shows sessions by date and tells notes by extension', () => {
    expect(consultationDisplayName('Consultation_2024-05-01')).toBe('Session 2024-05-01');
    expect(isNoteFile('x.Md')).toBe(true);
    expect(isNoteFile('x.md.pdf')).toBe(false);
  });

  it('joins vault paths without doubling separators', () => {
    expect(vaultFilePath('/v/', 'P', 'Lab', 'a.pdf')).toBe('/v/P/Lab/a.pdf');
    expect(vaultFilePath('C:\\Vault\\', 'P', 'a.pdf')).toBe('C:\\Vault\\P\\a.pdf');
  });
});

const d = (name: string, extra: Partial<SpecialtyDefinition> = {}): SpecialtyDefinition => ({ name, hasEpisodes: true, alwaysCreate: false, ...extra });

describe('dialog rules', () => {
  it('Add Domain disables the domains the person has, in dropdown order', () => {
    const items = addSpecialtyItems([d('Lab'), d('Cardiology', { starred: true }), d('ENT')], ['Lab', 'ENT']);
    expect(items).toEqual([
      { id: 'Cardiology', label: '★ Cardiology' },
      { id: 'Lab', label: 'Lab', disabled: true, disabledReason: 'already exists' },
      { id: 'ENT', label: 'ENT', disabled: true, disabledReason: 'already exists' },
    ]);
  });

  it('New Case offers every domain but Occupational Medicine and writes the chosen ones as notes', () => {
    expect(caseSpecialtyItems([d('Occupational Medicine'), d('Orthopaedics')]).map((i) => i.id)).toEqual(['Orthopaedics']);
    expect(caseNotes(['Orthopaedics', 'Physiotherapy'])).toBe('Involved specialties: Orthopaedics, Physiotherapy');
    expect(caseNotes([])).toBeNull();
  });

  it.each([
    { typed: ' Knee ', chosen: 'case_1', want: { create: 'Knee' } },
    { typed: '   ', chosen: 'case_1', want: { id: 'case_1' } },
    { typed: '', chosen: undefined, want: null },
  ])('linkChoice($typed, $chosen)', ({ typed, chosen, want }) => {
    expect(linkChoice(typed, chosen)).toEqual(want);
  });

  it.each([
    { chosen: undefined, count: 0, want: true },
    { chosen: undefined, count: 2, want: false },
    { chosen: 'case_1', count: 2, want: true },
  ])('canConfirmLink($chosen, $count) is $want', ({ chosen, count, want }) => {
    expect(canConfirmLink(chosen, count)).toBe(want);
  });

  it('refuses a blank note title and trims the others', () => {
    expect(noteTitle(' \t ')).toEqual({ ok: false, error: 'Please enter a title for the note.' });
    expect(noteTitle('  Call  ')).toEqual({ ok: true, title: 'Call' });
  });

  it('shows text errors as they are and objects by the fallback', () => {
    expect(inlineError('disk full', 'Failed to save note')).toBe('disk full');
    expect(inlineError({ type: 'FileNotFound', message: 'x' }, 'Failed to save note')).toBe('Failed to save note');
  });
});
