// Names of persons and companies leave the computer only as codes while the
// vault is protected; every text the interface sends to a model passes here.
import { invoke } from '../bridge';
import type { FormData } from '../prompts/formData';
import { charLength, containsWholeWord, isCodeForm, replaceCode, replaceWholeWords } from './matching';

export type PrivacyMode = 'protected' | 'open';

export interface ReplacementEntry {
  real: string;
  pseudonym: string;
}
export type ReplacementMap = ReplacementEntry[];

export type LeakConfirmer = (names: string[]) => boolean | Promise<boolean>;

export interface CreditController {
  ensureCredit: () => boolean | Promise<boolean>;
  afterCall: () => unknown;
  onOutOfCredit: () => unknown;
}

export interface Guard {
  mustNotContain: readonly string[];
}

export const PERSON_CODE = '[P001]';
export const COMPANY_CODE = '[C001]';
export const OUT_OF_CREDIT = 'Out of credit — top up to continue.';

export const PSEUDONYMISED_FIELDS = [
  'patient_memory',
  'patient_details',
  'patient_data',
  'patient_history',
  'case_details',
  'person_notes',
  'company_notes',
  'doctor_notes',
  'supervisor_notes',
  'transcription',
] as const;

let mode: PrivacyMode = 'protected';
let leakConfirmer: LeakConfirmer | null = null;
let creditController: CreditController | null = null;

export function normalisePrivacyMode(value: unknown): PrivacyMode {
  return value === 'open' ? 'open' : 'protected';
}

export function setPrivacyMode(value: unknown): void {
  mode = normalisePrivacyMode(value);
}

export function isProtected(): boolean {
  return mode === 'protected';
}

export function registerLeakConfirmer(confirmer: LeakConfirmer | null | undefined): void {
  leakConfirmer = confirmer ?? null;
}

export function registerCreditController(controller: CreditController | null | undefined): void {
  creditController = controller ?? null;
}

/** Every text in a value, through lists and object values in order, joined by line breaks. */
export function collectStrings(value: unknown): string {
  const out: string[] = [];
  const walk = (v: unknown) => {
    if (typeof v === 'string') out.push(v);
    else if (Array.isArray(v)) v.forEach(walk);
    else if (typeof v === 'object' && v !== null) Object.values(v).forEach(walk);
  };
  walk(value);
  return out.join('\n');
}

/** The names, trimmed, that still occur in the text as whole words; each once, in list order. */
export function findLeakedNames(text: string, names: readonly string[]): string[] {
  const found: string[] = [];
  for (const raw of names) {
    const name = raw.trim();
    if (charLength(name) < 3 || isCodeForm(name) || found.includes(name)) continue;
    if (containsWholeWord(text, name)) found.push(name);
  }
  return found;
}

export function listCode(letter: string, index: number): string {
  return `[${letter}${String(index).padStart(3, '0')}]`;
}

/**
 * Replaces each name by a numbered code, longest name first so that a name
 * inside a longer one never breaks it; only names that occurred enter the map.
 */
export function pseudonymiseNames(
  text: string,
  names: readonly string[],
  letter = 'C',
): { text: string; map: ReplacementMap } {
  if (!isProtected()) return { text, map: [] };
  const distinct: string[] = [];
  for (const raw of names) {
    const name = raw.trim();
    // A code-form name would match inside the codes already written.
    if (charLength(name) < 3 || isCodeForm(name) || distinct.includes(name)) continue;
    distinct.push(name);
  }
  const sorted = distinct
    .map((name, i) => ({ name, i, len: charLength(name) }))
    .sort((a, b) => b.len - a.len || a.i - b.i)
    .map((e) => e.name);
  const map: ReplacementMap = [];
  let out = text;
  sorted.forEach((name, i) => {
    const pseudonym = listCode(letter, i + 1);
    const next = replaceWholeWords(out, name, pseudonym);
    if (next !== out) map.push({ real: name, pseudonym });
    out = next;
  });
  return { text: out, map };
}

// A model may change a code's letter case ("[p001]"); it still stands for the name.
export function restoreNames(text: string, map: readonly ReplacementEntry[]): string {
  return map.reduce((out, e) => replaceCode(out, e.pseudonym, e.real), text);
}

export function pseudonymiseText(text: string, personName: string, companyName: string): string {
  if (!isProtected()) return text;
  const pairs = [
    { name: personName ?? '', code: PERSON_CODE },
    { name: companyName ?? '', code: COMPANY_CODE },
  ].sort((a, b) => charLength(b.name) - charLength(a.name));
  return pairs.reduce((out, p) => (p.name === '' ? out : replaceWholeWords(out, p.name, p.code)), text);
}

export function restoreSessionNames(
  text: string,
  personName: string | null | undefined,
  companyName: string | null | undefined,
): string {
  let out = text;
  if (personName) out = replaceCode(out, PERSON_CODE, personName);
  if (companyName) out = replaceCode(out, COMPANY_CODE, companyName);
  return out;
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** The form data to hydrate: names as the session codes. */
export function pseudonymiseFormData(form: FormData): FormData {
  // The loaded person's folder name only tells where the session is filed.
  const { patient_folder: _folder, ...data } = form;
  if (!isProtected()) return data;
  const person = textOf(data.patient_name);
  const company = textOf(data.company_name);
  const out: FormData = {
    ...data,
    patient_name: PERSON_CODE,
    first_name: PERSON_CODE,
    company_name: COMPANY_CODE,
    prefix: '',
    last_name: '',
  };
  for (const field of PSEUDONYMISED_FIELDS) {
    const value = data[field];
    if (typeof value === 'string' && value !== '') out[field] = pseudonymiseText(value, person, company);
  }
  return out;
}

/** The parts of a person record that name the person or their organisations. */
export interface GuardPersonRecord {
  first_name?: string | null;
  prefix?: string | null;
  last_name?: string | null;
  birth_name?: string | null;
  companies?: readonly { name?: string | null }[] | null;
}

function joined(...parts: (string | null | undefined)[]): string {
  return parts
    .map((p) => (p ?? '').trim())
    .filter((p) => p !== '')
    .join(' ');
}

/**
 * What the leak check of a session's calls looks for: the full names, and the
 * parts a text can name someone by on their own (first name, last name with and
 * without prefix, birth name) and every organisation of the consultation.
 * Values are raw, before pseudonymisation.
 */
export function sessionGuardNames(
  form: FormData,
  person?: GuardPersonRecord | null,
  organisations: readonly (string | null | undefined)[] = [],
): string[] {
  const names = [
    textOf(form.patient_name),
    textOf(form.company_name),
    textOf(form.first_name),
    textOf(form.last_name),
    joined(textOf(form.prefix), textOf(form.last_name)),
  ];
  if (person) {
    names.push(
      person.first_name ?? '',
      person.last_name ?? '',
      joined(person.prefix, person.last_name),
      person.birth_name ?? '',
      ...(person.companies ?? []).map((c) => c?.name ?? ''),
    );
  }
  names.push(...organisations.map((o) => o ?? ''));
  const out: string[] = [];
  for (const n of names.map((n) => n.trim())) if (n !== '' && !out.includes(n)) out.push(n);
  return out;
}

function leakMessage(count: number, what: string): string {
  return `Privacy guard: anonymisation left ${count} real name${count === 1 ? '' : 's'} in the outgoing text — ${what}. Nothing was sent.`;
}

/** Asks the user about names still in the text; no confirmer, a throw or no blocks. */
async function allowLeak(names: string[]): Promise<boolean> {
  if (!leakConfirmer) return false;
  try {
    return (await leakConfirmer(names)) === true;
  } catch {
    return false;
  }
}

const BUDGET_EXCEEDED = /exceededbudget|budget[\s\S]{0,40}exceeded|over[\s\S]{0,10}budget/i;

function errorSearchText(error: unknown): string {
  if (typeof error === 'string') return error;
  let json = '';
  try {
    json = JSON.stringify(error) ?? '';
  } catch {
    /* a value without a JSON form */
  }
  return error instanceof Error ? `${error.message}\n${json}` : json;
}

export function isCloudProvider(provider: unknown): boolean {
  return typeof provider === 'string' && provider.toLowerCase() === 'orvane-cloud';
}

/** Invokes a back-end command that sends text to a model, under the privacy mode and the credit check. */
export async function guardedInvoke<T = unknown>(
  command: string,
  args: Record<string, unknown>,
  guard?: Guard | null,
): Promise<T> {
  if (guard && isProtected()) {
    const outgoing = collectStrings([args.systemPrompt, args.userPrompt, args.promptVariables]);
    const leaked = findLeakedNames(outgoing, guard.mustNotContain);
    if (leaked.length > 0 && !(await allowLeak(leaked))) {
      throw new Error(leakMessage(leaked.length, 'the call was blocked'));
    }
  }
  const cloud = isCloudProvider(args.provider);
  const credit = cloud ? creditController : null;
  if (credit && !(await credit.ensureCredit())) throw new Error(OUT_OF_CREDIT);
  try {
    return await invoke<T>(command, args);
  } catch (error) {
    if (cloud && BUDGET_EXCEEDED.test(errorSearchText(error))) {
      credit?.onOutOfCredit();
      throw new Error(OUT_OF_CREDIT, { cause: error });
    }
    throw error;
  } finally {
    // The refresh is not waited for: the answer is ready now.
    if (credit) void Promise.resolve().then(() => credit.afterCall()).catch(() => {});
  }
}

export interface BackgroundPayload {
  systemPrompt?: string | null;
  userPrompt?: string | null;
  sessionDocuments?: readonly { userPrompt?: string | null }[] | null;
}

/** The leak check of a background request, before it is dispatched. */
export async function checkBackgroundPayload(payload: BackgroundPayload, names: readonly string[]): Promise<void> {
  if (!isProtected()) return;
  const outgoing = collectStrings([
    payload.systemPrompt,
    payload.userPrompt,
    (payload.sessionDocuments ?? []).map((d) => d.userPrompt),
  ]);
  const leaked = findLeakedNames(outgoing, names);
  if (leaked.length > 0 && !(await allowLeak(leaked))) {
    throw new Error(leakMessage(leaked.length, 'background generation was blocked'));
  }
}
