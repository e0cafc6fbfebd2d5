import { describe, expect, it } from 'vitest';
import {
  deleteSpecialty,
  specialtyOptions,
  normalizeForSave,
  normalizeLoaded,
  primarySpecialtyName,
  setPrimarySpecialty,
  toggleSpecialtyStar,
  updateSpecialty,
  type SpecialtyDefinition,
} from '../../src/specialties/specialtyList';

const d = (name: string, extra: Partial<SpecialtyDefinition> = {}): SpecialtyDefinition => ({ name, hasEpisodes: true, alwaysCreate: false, ...extra });
const names = (list: SpecialtyDefinition[]) => list.map((x) => x.name);
const primaries = (list: SpecialtyDefinition[]) => list.filter((x) => x.isPrimary).map((x) => x.name);

describe('primarySpecialtyName', () => {
  it.each([
    { list: [d('A'), d('B', { isPrimary: true }), d('C', { isPrimary: true })], want: 'B' },
    { list: [d('A', { hasEpisodes: false }), d('Occupational Medicine', { hasEpisodes: false })], want: 'Occupational Medicine' },
    { list: [d('A', { hasEpisodes: false }), d('B'), d('occupational medicine')], want: 'B' },
    { list: [d('A', { hasEpisodes: false })], want: 'Occupational Medicine' },
    { list: [], want: 'Occupational Medicine' },
  ])('$want', ({ list, want }) => {
    expect(primarySpecialtyName(list)).toBe(want);
  });
});

describe('normalizeLoaded', () => {
  it('fills the icon and forces episodes on every record', () => {
    const out = normalizeLoaded([{ name: 'X', icon: '', hasEpisodes: false, alwaysCreate: false, isPrimary: true }, d('Y', { icon: 'Eye' })]);
    expect(out.map((x) => [x.icon, x.hasEpisodes])).toEqual([
      ['FileText', true],
      ['Eye', true],
    ]);
  });
  it.each([
    { name: 'keeps existing marks', list: [d('A', { isPrimary: true }), d('B', { isPrimary: true })], want: ['A', 'B'] },
    { name: 'marks Occupational Medicine', list: [d('A'), d('Occupational Medicine')], want: ['Occupational Medicine'] },
    // loading forces episodes, so without the fallback name the first record becomes primary
    { name: 'marks the first record otherwise', list: [d('A', { hasEpisodes: false }), d('B')], want: ['A'] },
    { name: 'leaves an empty list', list: [], want: [] },
  ])('$name', ({ list, want }) => {
    expect(primaries(normalizeLoaded(list))).toEqual(want);
  });
});

describe('normalizeForSave', () => {
  it.each([
    { name: 'one primary with episodes stays', list: [d('A'), d('B', { isPrimary: true })], want: ['B'], auto: [] as string[] },
    { name: 'no primary: first with episodes', list: [d('A', { hasEpisodes: false }), d('B')], want: ['B'], auto: ['B'] },
    { name: 'two primaries: the first wins', list: [d('A', { isPrimary: true }), d('B', { isPrimary: true })], want: ['A'], auto: ['A'] },
    { name: 'no record with episodes: the first record', list: [d('A', { hasEpisodes: false }), d('B', { hasEpisodes: false })], want: ['A'], auto: ['A'] },
    {
      name: 'primary without episodes loses to the first with both',
      list: [d('A', { isPrimary: true, hasEpisodes: false }), d('B', { isPrimary: true }), d('C', { isPrimary: true })],
      want: ['B'],
      auto: ['B'],
    },
  ])('$name', ({ list, want, auto }) => {
    const out = normalizeForSave(list);
    expect(primaries(out)).toEqual(want);
    expect(out.filter((x) => x.alwaysCreate).map((x) => x.name)).toEqual(auto);
    expect(out.filter((x) => x.isPrimary && x.hasEpisodes)).toHaveLength(1);
  });
  it('leaves an empty list empty', () => {
    expect(normalizeForSave([])).toEqual([]);
  });
});

describe('list operations', () => {
  it('updateSpecialty merges, forces episodes and can make same-name twins', () => {
    const list = updateSpecialty([d('Cardiology'), d('X', { hasEpisodes: false })], 1, { name: 'cardiology', icon: 'Heart' });
    expect(list[1]).toEqual({ name: 'cardiology', icon: 'Heart', hasEpisodes: true, alwaysCreate: false });
    expect(updateSpecialty(list, 5, { name: 'nope' })).toEqual(list);
  });
  it('toggleSpecialtyStar flips the mark', () => {
    const once = toggleSpecialtyStar([d('A')], 0);
    expect(once[0].starred).toBe(true);
    expect(toggleSpecialtyStar(once, 0)[0].starred).toBe(false);
  });
  it('setPrimarySpecialty moves the mark and turns on auto-create', () => {
    const list = setPrimarySpecialty([d('A', { isPrimary: true, alwaysCreate: true }), d('B', { hasEpisodes: false })], 1);
    expect(list).toEqual([
      { name: 'A', hasEpisodes: true, alwaysCreate: true, isPrimary: false },
      { name: 'B', hasEpisodes: true, alwaysCreate: true, isPrimary: true },
    ]);
  });
  it.each([
    { name: 'the only specialty stays', list: [d('A', { isPrimary: true })], index: 0, want: ['A'], primary: ['A'] },
    { name: 'an index outside changes nothing', list: [d('A'), d('B')], index: 2, want: ['A', 'B'], primary: [] },
    { name: 'a plain specialty goes', list: [d('A', { isPrimary: true }), d('B')], index: 1, want: ['A'], primary: ['A'] },
    {
      name: 'deleting the primary promotes the first remaining with episodes',
      list: [d('A', { isPrimary: true }), d('B', { hasEpisodes: false }), d('C')],
      index: 0,
      want: ['B', 'C'],
      primary: ['C'],
    },
  ])('deleteSpecialty: $name', ({ list, index, want, primary }) => {
    const out = deleteSpecialty(list, index);
    expect(names(out)).toEqual(want);
    expect(primaries(out)).toEqual(primary);
  });
});

describe('specialtyOptions', () => {
  it('puts starred specialties first, in list order, labelled with a star', () => {
    const opts = specialtyOptions([d('A'), d('B', { starred: true }), d('C'), d('D', { starred: true })]);
    expect(opts).toEqual([
      { value: 'B', label: '★ B' },
      { value: 'D', label: '★ D' },
      { value: 'A', label: 'A' },
      { value: 'C', label: 'C' },
    ]);
  });
});
