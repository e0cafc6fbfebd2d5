// What the sidebar's Companies tab shows: the organisations by kind, narrowed by the search text,
// and how many persons of the vault index name each one.
import type { VaultIndex } from '../vault/types';
import { kindOf } from './form';
import type { CompanyMetadata, OrganizationType } from './types';

export type GroupedCompanies = Record<OrganizationType, CompanyMetadata[]>;

/** The kinds in the answer's order; a missing or unknown kind counts as a client. */
export function groupCompanies(companies: readonly CompanyMetadata[], searchQuery: string): GroupedCompanies {
  const q = searchQuery.trim() === '' ? '' : searchQuery.toLowerCase();
  const groups: GroupedCompanies = { client: [], arbodienst: [], referral: [] };
  for (const c of companies) {
    if (q !== '' && !c.name.toLowerCase().includes(q)) continue;
    groups[kindOf(c.organization_type)].push(c);
  }
  return groups;
}

/** Per organisation name, how often it occurs in the persons' `companies` lists. */
export function patientCountByCompany(index: VaultIndex): Record<string, number> {
  const counts: Record<string, number> = {};
  for (const person of Object.values(index)) {
    for (const name of person.companies ?? []) {
      if (typeof name === 'string') counts[name] = (counts[name] ?? 0) + 1;
    }
  }
  return counts;
}
