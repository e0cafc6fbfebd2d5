// The one road of every text the interface sends to a model. A call names
// whom it is about (its scope); the guard reads their names from the vault,
// replaces every form of them by codes, asks the user about any form still
// in the outgoing text, checks the cloud credit, sends, and puts the names
// back into the answer. Nothing else in the interface calls the model
// commands: `openGuard`, `askModel`, `dispatchBackground` and `sendDocument`
// are the only ways, and each takes a scope.
import { invoke } from '../bridge';
import type { FormData } from '../prompts/formData';
import { codeNames, EMPTY_TABLE, findNames, namesLeft, restoreNames, type NameEntity, type NameTable } from './nameTable';
import { isPublicScope, readNameTable, sampleNameTable, type GuardScope, type SessionNames } from './scope';

export type { GuardScope } from './scope';
export { sessionOfForm, NamesUnreadable } from './scope';
export type { NameTable } from './nameTable';

export type PrivacyMode = 'protected' | 'open';

export type LeakConfirmer = (names: string[]) => boolean | Promise<boolean>;

export interface CreditController {
  ensureCredit: () => boolean | Promise<boolean>;
  afterCall: () => unknown;
  onOutOfCredit: () => unknown;
}

export const PERSON_CODE = '[P001]';
export const COMPANY_CODE = '[C001]';
export const OUT_OF_CREDIT = 'Out of credit — top up to continue.';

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

/**
 * The form data to hydrate: the person and organisation fields as the session
 * codes. The folder of a loaded person only tells where the session is filed.
 * The rest of the text is coded when it leaves, with every name the guard knows.
 */
export function pseudonymiseFormData(form: FormData): FormData {
  const { patient_folder: _folder, ...data } = form;
  if (!isProtected()) return data;
  return { ...data, patient_name: PERSON_CODE, first_name: PERSON_CODE, company_name: COMPANY_CODE, prefix: '', last_name: '' };
}

export function isCloudProvider(provider: unknown): boolean {
  return typeof provider === 'string' && provider.toLowerCase() === 'orvane-cloud';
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

/** Invokes a model command under the credit check of the cloud provider. */
async function invokeModel<T>(command: string, args: Record<string, unknown>): Promise<T> {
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

/** The arguments of `generate_report` whose texts reach the model. */
const PROMPT_KEYS = ['systemPrompt', 'userPrompt', 'promptVariables'] as const;

function codedDeep(value: unknown, code: (text: string) => string): unknown {
  if (typeof value === 'string') return code(value);
  if (Array.isArray(value)) return value.map((v) => codedDeep(v, code));
  if (typeof value === 'object' && value !== null) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, codedDeep(v, code)]));
  }
  return value;
}

export interface SendOptions {
  /** A name left in the text refuses the call with this error instead of asking the user. */
  refuse?: (found: string[]) => Error;
}

/** One call's guard: its names table, and the call that sends under it. */
export interface ModelGuard {
  readonly table: NameTable;
  /** The text with every form of the scope's names as codes (unchanged in open mode). */
  code(text: string): string;
  /** The codes of the table back as the names. */
  restore(text: string): string;
  /**
   * Sends `generate_report` with its prompts coded; a name still found asks
   * the user (or refuses). Gives the answer as the model wrote it, codes and all.
   */
  send(args: Record<string, unknown>, options?: SendOptions): Promise<string>;
}

const noCoding = (text: string) => text;

/** Reads the scope's names (in a protected vault) and gives the guard of the calls about them. */
export async function openGuard(scope: GuardScope): Promise<ModelGuard> {
  const guarded = !isPublicScope(scope);
  const table = guarded ? await readNameTable(scope, isProtected()) : EMPTY_TABLE;
  const coding = guarded && isProtected();
  const code = coding ? (text: string) => codeNames(text, table) : noCoding;
  return {
    table,
    code,
    restore: (text) => restoreNames(text, table),
    send: async (args, options = {}) => {
      const out = { ...args };
      if (coding) {
        for (const key of PROMPT_KEYS) if (key in out) out[key] = codedDeep(out[key], code);
        const left = namesLeft(collectStrings(PROMPT_KEYS.map((k) => out[k])), table);
        if (left.length > 0) {
          // A refusing caller refuses names; an ordinary word that may be one it asks about like any other caller.
          const names = left.filter((n) => n.sure).map((n) => n.written);
          if (options.refuse && names.length > 0) throw options.refuse(names);
          const found = left.map((n) => n.written);
          if (!(await allowLeak(found))) throw new Error(leakMessage(found.length, 'the call was blocked'));
        }
      }
      const answer = await invokeModel<unknown>('generate_report', out);
      return typeof answer === 'string' ? answer : String(answer ?? '');
    },
  };
}

const WARM_UP_TEXT =
  'Mevrouw Anna de Wit-Jansen (A. de Wit, a.dewit@voorbeeld.example) werkt bij Voorbeeld B.V.; zie https://voorbeeld.example.';

/**
 * Builds a table of made-up names and codes, checks and restores a text with
 * it, sending nothing: a fresh page would otherwise compile all of that
 * between the click that starts a call and the call leaving.
 */
export function warmUpGuard(): void {
  const table = sampleNameTable();
  const coded = codeNames(WARM_UP_TEXT, table);
  findNames(coded, table);
  restoreNames(coded, table);
}

/** One call: its prompts coded and checked, the answer with the names put back. */
export async function askModel(scope: GuardScope, args: Record<string, unknown>, options?: SendOptions): Promise<string> {
  const guard = await openGuard(scope);
  return guard.restore(await guard.send(args, options));
}

/** What a background job sends: its prompts and those of its session documents. */
export interface BackgroundJob extends Record<string, unknown> {
  systemPrompt?: string | null;
  userPrompt?: string | null;
  sessionDocuments?: readonly (Record<string, unknown> & { userPrompt?: string | null })[] | null;
}

const filled = (text: string | null | undefined) => (text ?? '').trim() !== '';

/** The back end puts back only the session's two codes: other names stay as written, and the check asks about them. */
function restoredByBackEnd(session: SessionNames): (e: NameEntity) => boolean {
  return (e) => (e.code === PERSON_CODE && filled(session.personName)) || (e.code === COMPANY_CODE && filled(session.companyName));
}

/**
 * Starts background jobs of one session after one check of all their texts.
 * The session's person and organisation are coded and given to the back end,
 * which puts them back into the answer.
 */
export async function dispatchBackground(scope: GuardScope, jobs: readonly BackgroundJob[]): Promise<void> {
  const guard = await openGuard(scope);
  const session: SessionNames = !isPublicScope(scope) ? (scope.session ?? {}) : {};
  const backEnd = restoredByBackEnd(session);
  const code = (text: string | null | undefined) =>
    typeof text === 'string' && isProtected() && !isPublicScope(scope) ? codeNames(text, guard.table, backEnd) : text;
  const coded = jobs.map((job) => ({
    ...job,
    systemPrompt: code(job.systemPrompt),
    userPrompt: code(job.userPrompt),
    sessionDocuments: job.sessionDocuments ? job.sessionDocuments.map((d) => ({ ...d, userPrompt: code(d.userPrompt) })) : (job.sessionDocuments ?? null),
    originalPatientName: session.personName ?? null,
    originalCompanyName: filled(session.companyName) ? session.companyName!.trim() : null,
  }));
  if (isProtected() && !isPublicScope(scope)) {
    const texts = coded.map((j) => [j.systemPrompt, j.userPrompt, (j.sessionDocuments ?? []).map((d) => d.userPrompt)]);
    const found = findNames(collectStrings(texts), guard.table);
    if (found.length > 0 && !(await allowLeak(found))) throw new Error(leakMessage(found.length, 'background generation was blocked'));
  }
  for (const job of coded) await invoke<unknown>('start_background_report_generation', job);
}

/**
 * A whole file for the model to read. It cannot be coded, so in a protected
 * vault it leaves only with the user's yes, which the caller asked for.
 */
export interface DocumentScope {
  document: string;
  sendAllowed: boolean;
}

/** Sends a document to the model (`ocr_document`) under the credit check. */
export async function sendDocument<T = string>(scope: DocumentScope, args: Record<string, unknown>): Promise<T> {
  if (isProtected() && !scope.sendAllowed) throw new Error('Privacy guard: this vault protects names, and the document was not allowed to leave. Nothing was sent.');
  return invokeModel<T>('ocr_document', { ...args, sourcePath: scope.document });
}
