// Whom a model call is about, and the names table the guard reads for it from
// the vault: the persons' records (every name and address they hold), their
// organisations' records, and for a dossier every person of it. Callers say
// only whom; no caller lists names.
import { invoke } from '../bridge';
import { valueText, type FormData } from '../prompts/formData';
import { formPersonFolder } from '../prompts/folderNames';
import { errorText } from '../shared/errorText';
import { personName } from '../shared/names';
import { foldName } from './matching';
import { organisationForms, partnerOf, personForms, usableForms, type NameForm, type PersonNames } from './nameForms';
import { listCode, type NameEntity, type NameTable } from './nameTable';

type VaultPath = string | null | undefined;

/** The consultation a call belongs to: its person comes back for "[P001]", its organisation for "[C001]". */
export interface SessionNames {
  /** The person's name as the session knows it. */
  personName?: string | null;
  /** The person's folder in the vault, whose record is read. */
  personFolder?: string | null;
  /** Names typed in the consultation form. */
  firstName?: string | null;
  prefix?: string | null;
  lastName?: string | null;
  companyName?: string | null;
}

/** The part of a dossier a question is about. */
export interface DossierScope {
  patient?: string;
  specialty?: string;
  episode?: string;
  filename?: string;
  caseId?: string;
  company?: string;
  department?: string;
  includeSubDepartments?: boolean;
  fromDate?: string;
  toDate?: string;
  includeReferences?: boolean;
}

/** A call about persons and organisations of the vault. */
export interface NamedScope {
  /** The vault whose records are read; null for the default vault. */
  vaultPath: string | null;
  session?: SessionNames | null;
  /** Further persons, by folder. */
  persons?: readonly (string | null | undefined)[];
  /** Further organisations, by name. */
  organisations?: readonly (string | null | undefined)[];
  /** Every person of the dossier and its organisation. */
  dossier?: DossierScope | null;
  /** Every organisation of the vault. */
  everyOrganisation?: boolean;
}

/** A call whose text names no one of the vault: public text, such as an organisation's web page. */
export interface PublicScope {
  publicText: string;
}

export type GuardScope = NamedScope | PublicScope;

export const isPublicScope = (scope: GuardScope): scope is PublicScope => 'publicText' in scope;

/** The consultation form's person and organisation. */
export function sessionOfForm(form: FormData): SessionNames {
  const name = valueText(form.patient_name).trim();
  return {
    personName: valueText(form.patient_name),
    personFolder: name === '' ? null : formPersonFolder(form),
    firstName: valueText(form.first_name),
    prefix: valueText(form.prefix),
    lastName: valueText(form.last_name),
    companyName: valueText(form.company_name),
  };
}

/** The names the vault could not give; in a protected vault the call does not go out. */
export class NamesUnreadable extends Error {
  /** What the vault answered. */
  readonly detail: string;
  constructor(readonly reason: unknown) {
    const detail = errorText(reason);
    super(
      `Could not read the names this text must leave without, so nothing was sent. This vault protects names, and that check has to succeed first. (${detail})`,
    );
    this.name = 'NamesUnreadable';
    this.detail = detail;
  }
}

type PersonRecord = Record<string, unknown>;
type CompanyRecord = Record<string, unknown> & { name?: unknown; contact?: unknown };

const text = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const filled = (v: string | null | undefined) => (v ?? '').trim() !== '';

/** A folder that cannot be one (the name a form holds may not make a valid folder name) has no record. */
const noFolder = (e: unknown) => typeof e === 'object' && e !== null && (e as { type?: unknown }).type === 'ValidationError';

async function readPerson(folder: string, vaultPath: VaultPath, lenient: boolean): Promise<PersonRecord | null> {
  try {
    return (await invoke<PersonRecord | null>('get_patient_metadata', { patient: folder, vaultPath: vaultPath || null })) ?? null;
  } catch (e) {
    if (lenient && noFolder(e)) return null;
    throw e;
  }
}

/**
 * The name a private consultation's person is filed under ("Private
 * 2026-12-17 0900", "Private 2026-12-17 0900 (2)"): its date and time name no one.
 */
const isPrivateSessionName = (name: string | null | undefined) =>
  /^Private \d{4}-\d{2}-\d{2}\S*(?: \d{1,4})?(?: \(\d+\))?$/u.test((name ?? '').trim());

const isPrivate = (r: PersonRecord | null) => r?.is_private === true;

/** A display name or folder name that names the person: none for a private consultation's. */
const ownName = (name: string, r: PersonRecord | null) => (isPrivate(r) || isPrivateSessionName(name) ? '' : name);

function recordNames(r: PersonRecord | null, folder: string): PersonNames {
  return {
    fullNames: [ownName(text(r?.name), r), folder === '' ? '' : ownName(personName(folder), r)],
    firstNames: [text(r?.first_name)],
    prefixes: [text(r?.prefix)],
    lastNames: [text(r?.last_name)],
    birthNames: [text(r?.birth_name)],
    partnerNames: [text(r?.partner_name)],
    initials: [text(r?.initials)],
    emails: [text(r?.business_email), text(r?.personal_email), text(r?.email)],
  };
}

/** The partner of a record, when its partner name holds the partner's own full name: a person of their own. */
function partnerDraft(r: PersonRecord | null): Draft | null {
  const { fullName } = partnerOf(text(r?.partner_name));
  return fullName === null ? null : { name: fullName, forms: personForms({ fullNames: [fullName] }) };
}

function merged(a: PersonNames, b: PersonNames): PersonNames {
  const keys = ['fullNames', 'firstNames', 'prefixes', 'lastNames', 'birthNames', 'partnerNames', 'initials', 'emails'] as const;
  return Object.fromEntries(keys.map((k) => [k, [...(a[k] ?? []), ...(b[k] ?? [])]])) as PersonNames;
}

function organisationsOf(r: PersonRecord | null): string[] {
  if (!r) return [];
  return [
    ...list(r.companies).map((c) => text((c as { name?: unknown } | null)?.name)),
    ...list(r.linked_organizations).map(text),
  ];
}

function companyAddresses(c: CompanyRecord | undefined) {
  const contact = (typeof c?.contact === 'object' && c.contact !== null ? c.contact : {}) as Record<string, unknown>;
  return {
    emails: [text(contact.email)],
    websites: [text(contact.website), text(contact.contact_url), text(contact.aanmelden_url)],
  };
}

async function dossierFolders(d: DossierScope, vaultPath: VaultPath): Promise<string[]> {
  if (d.patient) return [d.patient];
  if (d.company) return (await invoke<string[] | null>('get_patients_by_company', { companyName: d.company, vaultPath })) ?? [];
  return [];
}

interface Draft {
  name: string;
  forms: NameForm[];
}

/** What the vault gave for a scope: the persons' folders in table order with their records, and the organisations. */
interface ScopeRecords {
  folders: readonly string[];
  records: readonly (PersonRecord | null)[];
  companies: readonly CompanyRecord[];
}

const sessionFolderOf = (scope: NamedScope) => (scope.session?.personFolder ?? '').trim();

/** The organisations a scope names, each once: the session's, the further ones, the dossier's, the persons', then `more`. */
function organisationNames(scope: NamedScope, records: readonly (PersonRecord | null)[], more: readonly string[] = []): string[] {
  const names: string[] = [];
  const add = (n: string | null | undefined) => {
    const name = (n ?? '').trim();
    if (name !== '' && !names.some((o) => foldName(o) === foldName(name))) names.push(name);
  };
  add(scope.session?.companyName);
  (scope.organisations ?? []).forEach(add);
  add(scope.dossier?.company);
  records.forEach((r) => organisationsOf(r).forEach(add));
  more.forEach(add);
  return names;
}

/** The protected table of what was read; no reads of its own, so it can also run on made-up records. */
function tableOfRecords(scope: NamedScope, read: ScopeRecords): NameTable {
  const session = scope.session ?? {};
  const sessionPerson = filled(session.personName) || filled(session.personFolder);
  const sessionFolder = sessionFolderOf(scope);
  const sessionRecord = read.records[read.folders.indexOf(sessionFolder)] ?? null;
  const typed: PersonNames = {
    fullNames: [ownName(session.personName ?? '', sessionRecord)],
    firstNames: [session.firstName],
    prefixes: [session.prefix],
    lastNames: [session.lastName],
  };
  const people: Draft[] = read.folders.map((folder, i) => {
    const r = read.records[i];
    // A further person comes back by the name the sidebar shows for their folder.
    if (folder !== sessionFolder) return { name: personName(folder) || text(r?.name), forms: personForms(recordNames(r, folder)) };
    const name = filled(session.personName) ? session.personName! : text(r?.name) || personName(folder);
    return { name, forms: personForms(merged(typed, recordNames(r, folder))) };
  });
  if (sessionPerson && sessionFolder === '') people.unshift({ name: session.personName ?? '', forms: personForms(typed) });
  // Partners come after every person of the scope, so the scope's own codes stay as they are.
  const partners = new Map<string, Draft>();
  for (const p of read.records.map(partnerDraft)) if (p !== null && !partners.has(foldName(p.name))) partners.set(foldName(p.name), p);
  people.push(...partners.values());

  const orgNames = organisationNames(scope, read.records, scope.everyOrganisation ? read.companies.map((c) => text(c.name)) : []);
  const byName = new Map(read.companies.map((c) => [foldName(text(c.name)), c]));
  const orgs: Draft[] = orgNames.map((name) => ({
    name,
    forms: organisationForms({ name, ...companyAddresses(byName.get(foldName(name))) }),
  }));

  const entities: NameEntity[] = [
    ...people.map((p, i) => ({ code: listCode('P', i + 1), name: p.name, forms: usableForms(p.forms) })),
    ...orgs.map((o, i) => ({ code: listCode('C', i + 1), name: o.name, forms: usableForms(o.forms) })),
  ];
  // A session's organisation keeps "[C001]" even when it has no usable form, so the back end's restore agrees.
  return { entities: entities.filter((e) => e.forms.length > 0 || e.code === '[P001]' || e.code === '[C001]') };
}

/**
 * The scope's names table. Persons come first ("[P001]" the session's person),
 * then organisations ("[C001]" the session's organisation); each person or
 * organisation once. In open mode nothing is read: the table holds only the
 * session's two codes, which come back as their names all the same.
 */
export async function readNameTable(scope: NamedScope, protectedMode: boolean): Promise<NameTable> {
  const session = scope.session ?? {};
  if (!protectedMode) {
    const entities: NameEntity[] = [];
    if (filled(session.personName)) entities.push({ code: listCode('P', 1), name: session.personName!, forms: [] });
    if (filled(session.companyName)) entities.push({ code: listCode('C', 1), name: session.companyName!, forms: [] });
    return { entities };
  }
  const vaultPath = scope.vaultPath || null;
  // Asked beside the person records, not after them: one round trip fewer
  // before the call leaves. A call that names no organisation ignores it.
  const companiesRead = invoke<CompanyRecord[] | null>('get_all_companies', { vaultPath });
  companiesRead.catch(() => {});
  try {
    const folders: string[] = [];
    const sessionFolder = sessionFolderOf(scope);
    if (sessionFolder !== '') folders.push(sessionFolder);
    for (const f of [...(scope.persons ?? []), ...(scope.dossier ? await dossierFolders(scope.dossier, vaultPath) : [])]) {
      const folder = (f ?? '').trim();
      if (folder !== '' && !folders.includes(folder)) folders.push(folder);
    }
    const records = await Promise.all(folders.map((f) => readPerson(f, vaultPath, f === sessionFolder)));
    const needsCompanies = scope.everyOrganisation || organisationNames(scope, records).length > 0;
    const companies = needsCompanies ? ((await companiesRead) ?? []) : [];
    return tableOfRecords(scope, { folders, records, companies });
  } catch (e) {
    throw new NamesUnreadable(e);
  }
}

/** A table of made-up records, built as a read one is: only for running that code once ahead of a real call. */
export function sampleNameTable(): NameTable {
  const folder = 'Anna de Wit-Jansen (1980-04-01)';
  const scope: NamedScope = {
    vaultPath: null,
    session: { personName: 'Anna de Wit-Jansen', personFolder: folder, firstName: 'Anna', prefix: 'de', lastName: 'Wit-Jansen', companyName: 'Voorbeeld B.V.' },
  };
  const record: PersonRecord = {
    name: 'Anna de Wit-Jansen',
    first_name: 'Anna',
    prefix: 'de',
    last_name: 'Wit-Jansen',
    initials: 'A.',
    business_email: 'a.dewit@voorbeeld.example',
    companies: [{ name: 'Voorbeeld B.V.' }],
  };
  const company: CompanyRecord = { name: 'Voorbeeld B.V.', contact: { email: 'info@voorbeeld.example', website: 'https://voorbeeld.example' } };
  return tableOfRecords(scope, { folders: [folder], records: [record], companies: [company] });
}
