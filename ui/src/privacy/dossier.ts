// Dossier questions carry many reports: in a protected vault the last names of
// the dossier's persons go out as "[Q001]" codes, and a question that would
// still carry one is not sent at all.
import { invoke } from '../bridge';
import { errorText } from '../shared/errorText';
import { charLength } from './matching';
import { findLeakedNames, isProtected, pseudonymiseNames, type ReplacementMap } from './guard';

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

async function lastNameOf(patient: string, vaultPath: VaultPath): Promise<string | null> {
  const record = await invoke<{ last_name?: unknown } | null>('get_patient_metadata', { patient, vaultPath });
  const last = record?.last_name;
  if (typeof last !== 'string') return null;
  const name = last.trim();
  return charLength(name) >= 3 ? name : null;
}

/** The last names of the scope's persons: each once (by lower case), longest first. */
export async function collectDossierNames(scope: DossierScope, vaultPath: VaultPath): Promise<string[]> {
  let folders: string[] = [];
  if (scope.patient) folders = [scope.patient];
  else if (scope.company) {
    folders = await invoke<string[]>('get_patients_by_company', { companyName: scope.company, vaultPath });
  }
  const names: string[] = [];
  const seen = new Set<string>();
  for (const folder of folders) {
    const name = await lastNameOf(folder, vaultPath);
    if (name === null || seen.has(name.toLowerCase())) continue;
    seen.add(name.toLowerCase());
    names.push(name);
  }
  return names
    .map((name, i) => ({ name, i, len: charLength(name) }))
    .sort((a, b) => b.len - a.len || a.i - b.i)
    .map((e) => e.name);
}

export async function protectDossierQuestion(
  prompt: string,
  systemPrompt: string,
  vaultPath: VaultPath,
  scope: DossierScope,
): Promise<{ prompt: string; map: ReplacementMap; names: string[] }> {
  if (!isProtected()) return { prompt, map: [], names: [] };
  let names: string[];
  try {
    names = await collectDossierNames(scope, vaultPath);
  } catch (error) {
    throw new DossierQuestionError(
      `Could not read this dossier's names, so the question was not sent. This vault protects names, and that check has to succeed first. (${errorText(error)})`,
      { cause: error },
    );
  }
  const coded = pseudonymiseNames(prompt, names, 'Q');
  const found = findLeakedNames(`${coded.text}\n${systemPrompt}`, names);
  if (found.length > 0) {
    const listed = found.slice(0, 3).join(', ') + (found.length > 3 ? ', …' : '');
    const what = found.length > 1 ? 'real names' : 'a real name';
    throw new DossierQuestionError(`Question not sent: ${listed} would have been sent as ${what}. This vault protects names.`);
  }
  return { prompt: coded.text, map: coded.map, names };
}
