// The person form's rules: roles, organisation links, departments, field clearing.
import { describe, expect, it } from 'vitest';
import { addLink, departmentOptions, folderDateFor, offerableOrganisations, openingDateOfBirth, setField, toggleRole } from '../../src/persons/personForm';

describe('roles', () => {
  it.each([
    [['client'], 'client', false, ['client']],
    [['patient', 'professional'], 'client', false, ['professional']],
    [['patient'], 'client', true, ['patient']],
    [['client'], 'professional', true, ['client', 'professional']],
    [['professional'], 'professional', false, ['professional']],
  ] as const)('%j, %s ticked %s, gives %j', (roles, role, on, next) => expect(toggleRole(roles, role, on)).toEqual(next));
});

describe('organisation links', () => {
  it('adds nothing for a name already linked under other spacing or case', () => {
    const links = [{ name: 'Acme  Logistics', active: true }];
    expect(addLink(links, ' acme logistics ')).toEqual(links);
    expect(addLink(links, 'Beta')).toEqual([...links, { name: 'Beta', active: true, relationship: 'employed' }]);
    expect(offerableOrganisations([{ name: 'ACME logistics' }, { name: 'Beta' }], links)).toEqual([{ name: 'Beta' }]);
  });

  it('lists departments depth first, parents before children', () => {
    expect(departmentOptions([{ name: 'Ops', children: [{ name: 'Night', children: [{ name: 'A' }] }, { name: 'Day' }] }, { name: 'HR' }])).toEqual([
      { label: 'Ops', value: 'Ops' },
      { label: 'Ops / Night', value: 'Ops/Night' },
      { label: 'Ops / Night / A', value: 'Ops/Night/A' },
      { label: 'Ops / Day', value: 'Ops/Day' },
      { label: 'HR', value: 'HR' },
    ]);
    expect(departmentOptions(undefined)).toEqual([]);
  });
});

describe('fields and dates', () => {
  it.each([
    ['', false],
    [0, false],
    [false, false],
    ['x', true],
    [0.5, true],
    [true, true],
  ])('a value of %j %s the key', (value, kept) => expect('k' in setField({ k: 'old' }, 'k', value)).toBe(kept));

  it.each([
    ['Jan (1980-05-02)', {}, '1980-05-02'],
    ['Jan (1980-05-02) (2001-01-01)', { date_of_birth: '1980-05-02' }, '1980-05-02'],
    ['Jan', {}, ''],
    ['Eva (2024-04-30)', { date_of_birth: '' }, ''],
  ])('opens %s with %j on the date "%s"', (folder, record, dob) => expect(openingDateOfBirth(folder, record)).toBe(dob));

  it.each([
    ['1980-05-02', 'Jan (1979-01-01)', '1980-05-02'],
    ['', 'Eva (2024-04-30)', '2024-04-30'],
    ['', '', '2024-05-01'],
  ])('names the folder by %j (current %j) with %s', (dob, folder, date) => expect(folderDateFor(dob, folder, new Date(Date.UTC(2024, 4, 1, 8)))).toBe(date));
});
