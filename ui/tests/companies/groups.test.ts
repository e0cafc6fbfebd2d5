import { describe, expect, it } from 'vitest';
import { groupCompanies, patientCountByCompany } from '../../src/companies/groups';
import type { CompanyMetadata } from '../../src/companies/types';

const list: CompanyMetadata[] = [
  { name: 'Zorg Oost', organization_type: 'referral' },
  { name: 'Acme' },
  { name: 'Arbo Een', organization_type: 'arbodienst' },
  { name: 'Oude Soort', organization_type: 'supplier' },
  { name: 'Bakkerij Oosterhout', organization_type: 'client' },
];
const names = (g: ReturnType<typeof groupCompanies>) => ({
  client: g.client.map((c) => c.name),
  arbodienst: g.arbodienst.map((c) => c.name),
  referral: g.referral.map((c) => c.name),
});

describe('the Companies tab', () => {
  it.each([
    ['', { client: ['Acme', 'Oude Soort', 'Bakkerij Oosterhout'], arbodienst: ['Arbo Een'], referral: ['Zorg Oost'] }],
    ['   ', { client: ['Acme', 'Oude Soort', 'Bakkerij Oosterhout'], arbodienst: ['Arbo Een'], referral: ['Zorg Oost'] }],
    ['OOST', { client: ['Bakkerij Oosterhout'], arbodienst: [], referral: ['Zorg Oost'] }],
    ['zorg o', { client: [], arbodienst: [], referral: ['Zorg Oost'] }],
    ['ooster', { client: ['Bakkerij Oosterhout'], arbodienst: [], referral: [] }],
    ['nergens', { client: [], arbodienst: [], referral: [] }],
  ])('groups by kind in the answer order for the search %j, unknown kinds with the clients', (query, expected) => {
    expect(names(groupCompanies(list, query))).toEqual(expected);
  });

  it('counts every mention of a name in the persons of the index', () => {
    const counts = patientCountByCompany({
      a: { companies: ['Acme', 'Arbo Een'] },
      b: { companies: ['Acme', 'acme'] },
      c: {},
      d: { companies: [{ name: 'Acme' }] },
    });
    expect(counts).toEqual({ Acme: 2, 'Arbo Een': 1, acme: 1 });
  });
});
