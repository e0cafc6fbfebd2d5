// The person dialog's rules that need no screen: the form record, roles, links,
// departments, the duplicate message and what a save sends.
import type { CompanyLink, DepartmentNode, Organisation, PersonRecord } from './api';

export const newPersonRecord = (): PersonRecord => ({
  person_id: '',
  name: '',
  date_of_birth: '',
  companies: [],
  treaters: [],
  linked_organizations: [],
  person_roles: ['client'],
  created_at: 0,
});

/** A loaded record with its lists present. */
export function withDefaults(r: PersonRecord): PersonRecord {
  return {
    ...r,
    companies: r.companies ?? [],
    treaters: r.treaters ?? [],
    linked_organizations: r.linked_organizations ?? [],
    person_roles: r.person_roles ?? ['client'],
  };
}

/** Sets a simple field; an empty text, 0 or false leaves the key out. */
export function setField(r: PersonRecord, key: string, value: unknown): PersonRecord {
  const next = { ...r };
  if (value === '' || value === 0 || value === false || value === null || value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

const trimmed = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export function displayName(r: PersonRecord): string {
  return [r.first_name, r.prefix, r.last_name].map(trimmed).filter((s) => s !== '').join(' ');
}

/** The first "(YYYY-MM-DD)" of a folder name, or the empty text. */
export function folderDate(folder: string): string {
  return /\((\d{4}-\d{2}-\d{2})\)/.exec(folder)?.[1] ?? '';
}

/**
 * The date-of-birth field on opening: the folder's date, unless the record says
 * it has none (a professional saved without one keeps a folder date all the same).
 */
export function openingDateOfBirth(folder: string, r: PersonRecord): string {
  return r.date_of_birth === '' ? '' : folderDate(folder);
}

export const normaliseName = (name: string) => name.trim().replace(/\s+/g, ' ').toLowerCase();

export const isClient = (roles: readonly string[]) => roles.includes('client') || roles.includes('patient');
export const isProfessional = (roles: readonly string[]) => roles.includes('professional');

/** A role ticked or unticked; a change that would leave no role is ignored. */
export function toggleRole(roles: readonly string[], role: 'client' | 'professional', on: boolean): string[] {
  let next: string[];
  if (role === 'client') next = on ? (isClient(roles) ? [...roles] : [...roles, 'client']) : roles.filter((r) => r !== 'client' && r !== 'patient');
  else next = on ? (roles.includes('professional') ? [...roles] : [...roles, 'professional']) : roles.filter((r) => r !== 'professional');
  return next.length === 0 ? [...roles] : next;
}

export function addLink(links: readonly CompanyLink[], name: string): CompanyLink[] {
  if (links.some((l) => normaliseName(l.name) === normaliseName(name))) return [...links];
  return [...links, { name, active: true, relationship: 'employed' }];
}

export function offerableOrganisations(all: readonly Organisation[], links: readonly CompanyLink[]): Organisation[] {
  const linked = new Set(links.map((l) => normaliseName(l.name)));
  return all.filter((o) => !linked.has(normaliseName(o.name)));
}

/** Every node of the tree, parents first: label "A / B", value "A/B". */
export function departmentOptions(nodes: readonly DepartmentNode[] | undefined): { label: string; value: string }[] {
  const out: { label: string; value: string }[] = [];
  const walk = (list: readonly DepartmentNode[], path: string[]) => {
    for (const n of list) {
      const p = [...path, n.name];
      out.push({ label: p.join(' / '), value: p.join('/') });
      walk(n.children ?? [], p);
    }
  };
  walk(nodes ?? [], []);
  return out;
}

export function duplicateMessage(folders: readonly string[]): string {
  return ['A person with the same last name and date of birth already exists:', '', ...folders.map((f) => `  - ${f}`), '', 'Do you want to continue anyway?'].join('\n');
}

export const utcToday = (now: Date) => now.toISOString().slice(0, 10);

export type Check = { ok: true; name: string; dateOfBirth: string; lastName: string } | { ok: false; error: string };

/** The checks before a save, and the name and date it goes on with. */
export function checkForSave(r: PersonRecord, dobText: string): Check {
  const first = trimmed(r.first_name);
  const last = trimmed(r.last_name);
  const dob = dobText.trim();
  if (first === '' || last === '') return { ok: false, error: 'First name and last name are required.' };
  if (isClient(r.person_roles ?? []) && dob === '') return { ok: false, error: 'Date of birth is required for clients.' };
  return { ok: true, name: displayName(r), dateOfBirth: dob, lastName: last };
}

/**
 * The date a folder name carries. A person without a date of birth still gets
 * one (today's, in UTC, or the one the folder has already), but the record keeps
 * its date of birth empty rather than claiming that day as a birthday.
 */
export function folderDateFor(dob: string, currentFolder: string, now: Date): string {
  return dob || folderDate(currentFolder) || utcToday(now);
}

/** The record stored after create_patient: the new record with the form laid over it. */
export function mergeCreated(created: PersonRecord, form: PersonRecord, dob: string): PersonRecord {
  const createdLinks = created.companies ?? [];
  const extra = (form.companies ?? []).filter((l) => !createdLinks.some((c) => normaliseName(c.name) === normaliseName(l.name)));
  return {
    ...created,
    ...form,
    person_id: created.person_id,
    name: created.name,
    date_of_birth: dob === '' ? '' : created.date_of_birth,
    created_at: created.created_at,
    person_roles: form.person_roles,
    companies: [...createdLinks, ...extra],
  };
}

/** The person dialog of the root's host: a folder to edit, or none to create a person. */
export type PersonModal = { kind: 'person'; patient?: string; fillForm?: boolean };
