// Dossier questions carry many reports: in a protected vault the names of the
// dossier's persons and organisations go out as codes ("[Q001]" for last names),
// and a question that would still carry one is not sent at all.
import { invoke } from '../bridge';
import { errorText } from '../shared/errorText';
import { personName } from '../shared/names';
import { charLength, isCodeForm, replaceWholeWords } from './matching';
import { findLeakedNames, isProtected, listCode, type ReplacementMap } from './guard';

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

/** A refusal of the dossier question flow; its message is shown as it stands. */
export class DossierQuestionError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'DossierQuestionError';
  }
}

type VaultPath = string | null | undefined;

/** The parts of a person record that name the person or their organisations. */
interface NamedRecord {
  name?: unknown;
  first_name?: unknown;
  prefix?: unknown;
  last_name?: unknown;
  birth_name?: unknown;
  companies?: unknown;
}

/**
 * Every name the vault knows for a dossier, by the code letter it goes out as:
 * last names as "[Q…]", every other name of a person (the folder's name, the
 * full name, first name, last name with its prefix, birth name) as "[P…]", and
 * the organisations of the scope and of its persons as "[C…]". Each list holds
 * a name once (by lower case, across the lists) and is sorted longest first.
 */
export interface DossierIdentity {
  lastNames: string[];
  personNames: string[];
  organisations: string[];
}

const textOf = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');
const joined = (...parts: string[]) => parts.filter((p) => p !== '').join(' ');

function longestFirst(names: readonly string[]): string[] {
  return names
    .map((name, i) => ({ name, i, len: charLength(name) }))
    .sort((a, b) => b.len - a.len || a.i - b.i)
    .map((e) => e.name);
}

/** A list builder that keeps each usable name once, by lower case, across every list it fills. */
function distinctNames() {
  const seen = new Set<string>();
  return (candidates: readonly string[]): string[] => {
    const out: string[] = [];
    for (const raw of candidates) {
      const name = raw.trim();
      // A code-form name would match inside the codes already written.
      if (charLength(name) < 3 || isCodeForm(name) || seen.has(name.toLowerCase())) continue;
      seen.add(name.toLowerCase());
      out.push(name);
    }
    return longestFirst(out);
  };
}

async function recordsOf(scope: DossierScope, vaultPath: VaultPath): Promise<{ folder: string; record: NamedRecord }[]> {
  let folders: string[] = [];
  if (scope.patient) folders = [scope.patient];
  else if (scope.company) {
    folders = await invoke<string[]>('get_patients_by_company', { companyName: scope.company, vaultPath });
  }
  const out: { folder: string; record: NamedRecord }[] = [];
  for (const folder of folders) {
    const record = await invoke<NamedRecord | null>('get_patient_metadata', { patient: folder, vaultPath });
    out.push({ folder, record: record ?? {} });
  }
  return out;
}

export async function collectDossierIdentity(scope: DossierScope, vaultPath: VaultPath): Promise<DossierIdentity> {
  const people = await recordsOf(scope, vaultPath);
  const take = distinctNames();
  const lastNames = take(people.map((p) => textOf(p.record.last_name)));
  const personNames = take(
    people.flatMap(({ folder, record: r }) => [
      personName(folder),
      textOf(r.name),
      textOf(r.first_name),
      joined(textOf(r.prefix), textOf(r.last_name)),
      textOf(r.birth_name),
      joined(textOf(r.prefix), textOf(r.birth_name)),
    ]),
  );
  const linked = people.flatMap((p) =>
    Array.isArray(p.record.companies) ? p.record.companies.map((c: { name?: unknown } | null) => textOf(c?.name)) : [],
  );
  const organisations = take([scope.company ?? '', ...linked]);
  return { lastNames, personNames, organisations };
}

/** The last names of the scope's persons: each once (by lower case), longest first. */
export async function collectDossierNames(scope: DossierScope, vaultPath: VaultPath): Promise<string[]> {
  return (await collectDossierIdentity(scope, vaultPath)).lastNames;
}

/**
 * Codes every name of the identity, the longest of all lists first so that a
 * name inside a longer one (a company named after the person) never breaks it;
 * codes are numbered within each letter's list, and only names that occurred
 * enter the map.
 */
export function pseudonymiseDossier(text: string, identity: DossierIdentity): { text: string; map: ReplacementMap } {
  const coded = [
    ...identity.lastNames.map((name, i) => ({ name, pseudonym: listCode('Q', i + 1) })),
    ...identity.personNames.map((name, i) => ({ name, pseudonym: listCode('P', i + 1) })),
    ...identity.organisations.map((name, i) => ({ name, pseudonym: listCode('C', i + 1) })),
  ];
  const order = coded
    .map((e, i) => ({ ...e, i, len: charLength(e.name) }))
    .sort((a, b) => b.len - a.len || a.i - b.i);
  const map: ReplacementMap = [];
  let out = text;
  for (const e of order) {
    const next = replaceWholeWords(out, e.name, e.pseudonym);
    if (next !== out) map.push({ real: e.name, pseudonym: e.pseudonym });
    out = next;
  }
  return { text: out, map };
}

const allNames = (id: DossierIdentity) => [...id.lastNames, ...id.personNames, ...id.organisations];

export async function protectDossierQuestion(
  prompt: string,
  systemPrompt: string,
  vaultPath: VaultPath,
  scope: DossierScope,
): Promise<{ prompt: string; map: ReplacementMap; names: string[] }> {
  if (!isProtected()) return { prompt, map: [], names: [] };
  let identity: DossierIdentity;
  try {
    identity = await collectDossierIdentity(scope, vaultPath);
  } catch (error) {
    throw new DossierQuestionError(
      `Could not read this dossier's names, so the question was not sent. This vault protects names, and that check has to succeed first. (${errorText(error)})`,
      { cause: error },
    );
  }
  const names = allNames(identity);
  const coded = pseudonymiseDossier(prompt, identity);
  // The system prompt goes out as written: a name in it refuses the question.
  const found = findLeakedNames(`${coded.text}\n${systemPrompt}`, names);
  if (found.length > 0) {
    const listed = found.slice(0, 3).join(', ') + (found.length > 3 ? ', …' : '');
    const what = found.length > 1 ? 'real names' : 'a real name';
    throw new DossierQuestionError(`Question not sent: ${listed} would have been sent as ${what}. This vault protects names.`);
  }
  return { prompt: coded.text, map: coded.map, names };
}
