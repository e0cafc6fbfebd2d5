import { describe, expect, it } from 'vitest';
import { domainListErrors, domainListNameError, domainNameError } from '../../src/specialties/domainName';

const invalid = 'Domain name contains invalid path characters';

describe('a domain name as the folder it becomes', () => {
  it.each([
    ['', 'Domain name cannot be empty'],
    ['Sub/Dir', invalid],
    ['Sub\\Dir', invalid],
    ['..', invalid],
    ['a..b', invalid],
    ['.', invalid],
    ['tab\there', invalid],
    ['a\u0085b', invalid],
    ['report\u202eftp', invalid],
    ['x\u2066', invalid],
    ['zero\u200bwidth', invalid],
    ['soft\u00adhyphen', invalid],
    ['line\u2028break', invalid],
    ['_meta', "Domain name must not start with '_'"],
    ['Cardiology', null],
    ['.hidden', null],
    ['Ear, Nose & Throat', null],
    ['Zoë: Ünal', null],
    ['\u00a0nbsp', null],
  ])('%j', (name, error) => {
    expect(domainNameError(name)).toBe(error);
  });
});

describe('a domain name in the library\'s list', () => {
  const list = ['Occupational Medicine', 'Cardiology'];
  it.each([
    ['', 'Domain name cannot be empty'],
    ['   ', 'Domain name cannot be empty'],
    ['cardiology', 'A domain named "Cardiology" already exists'],
    [' CARDIOLOGY ', 'A domain named "Cardiology" already exists'],
    ['Sub/Dir', invalid],
    ['_cases', "Domain name must not start with '_'"],
    ['Cardiology 2', null],
    ['Psychology', null],
  ])('%j', (name, error) => {
    expect(domainListNameError(name, list)).toBe(error);
  });

  it('checks each domain against the others only, and every one of a repeated pair', () => {
    expect(domainListErrors(['A', 'B', 'a', 'C/D', ''])).toEqual([
      'A domain named "a" already exists',
      null,
      'A domain named "A" already exists',
      invalid,
      'Domain name cannot be empty',
    ]);
    expect(domainListErrors(['Lab'])).toEqual([null]);
  });
});
