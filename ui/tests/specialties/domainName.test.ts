import { describe, expect, it } from 'vitest';
import { domainNameError } from '../../src/specialties/domainName';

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
