// One dossier question: its model settings, the reports of its scope, the
// prompt protected for the vault's mode, and the model's first answer.
import { invoke } from '../bridge';
import type { ModelProfile, ProviderCredential } from '../defaults/productConfig';
import { DossierQuestionError, openDossierGuard, questionRefusal, type DossierScope } from '../privacy/dossier';
import { isProtected, type ModelGuard } from '../privacy/guard';
import { orNull } from '../shared/modelProfile';
import { withoutThinking } from '../shared/thinking';
import { errorText } from '../shared/errorText';
import { getContextCharBudget, getContextWindow } from '../settings/catalogue';
import {
  buildDossierContext,
  buildQuestionPrompt,
  withoutBirthDate,
  type DossierContextItem,
  type QuestionExchange,
  type ReferralRecipient,
} from './prompt';

export interface DossierQuestionSettings {
  provider: string;
  model: string;
  apiKey: string;
  maxTokens: number;
  temperature: number;
  thinking?: string | null;
  effort?: string | null;
  extendedContext?: boolean | null;
  endpoint?: string | null;
  promptId?: string | null;
  /** Characters of report text the question may carry. */
  contextBudget?: number;
}

export type Credentials = Readonly<Record<string, ProviderCredential | undefined>>;

const DEFAULT_BUDGET = 50000;

/** The settings of the chosen profile, else the first one; a zero token or temperature setting takes the default. */
export function questionSettings(
  profiles: readonly ModelProfile[],
  selectedId: string,
  credentials: Credentials,
): DossierQuestionSettings {
  const profile = profiles.find((p) => p.id === selectedId) ?? profiles[0];
  const provider = profile?.provider || 'groq';
  const model = profile?.model || '';
  const maxTokens = profile?.maxTokens || 8192;
  return {
    provider,
    model,
    apiKey: credentials[provider]?.apiKey ?? '',
    maxTokens,
    temperature: profile?.temperature || 0.5,
    thinking: profile?.thinking,
    effort: profile?.effort,
    extendedContext: profile?.extendedContext,
    endpoint: credentials[provider]?.endpoint,
    promptId: profile?.promptId,
    contextBudget: getContextCharBudget(getContextWindow(provider, model, profile?.extendedContext), maxTokens),
  };
}

/** The arguments of `generate_report`: the optional settings as null when empty. */
export function generateArgs(s: Omit<DossierQuestionSettings, 'contextBudget'>, systemPrompt: string, userPrompt: string) {
  return {
    provider: s.provider,
    model: s.model,
    apiKey: s.apiKey,
    maxTokens: s.maxTokens,
    temperature: s.temperature,
    systemPrompt,
    userPrompt,
    thinking: orNull(s.thinking),
    effort: orNull(s.effort),
    extendedContext: orNull(s.extendedContext),
    endpoint: orNull(s.endpoint),
    promptId: orNull(s.promptId),
  };
}

type VaultPath = string | null | undefined;

export async function fetchDossierContext(scope: DossierScope, vaultPath: VaultPath): Promise<DossierContextItem[]> {
  const at = vaultPath ? vaultPath : null;
  if (scope.company) {
    return invoke<DossierContextItem[]>('get_dossier_context_by_scope', {
      companyName: scope.company,
      department: scope.department ?? null,
      includeSubDepartments: scope.includeSubDepartments ?? true,
      fromDate: scope.fromDate ?? null,
      toDate: scope.toDate ?? null,
      vaultPath: at,
    });
  }
  if (scope.patient && scope.caseId) {
    return invoke<DossierContextItem[]>('get_case_context', { patient: scope.patient, caseId: scope.caseId, vaultPath: at });
  }
  if (scope.patient) {
    return invoke<DossierContextItem[]>('get_dossier_context', {
      patient: scope.patient,
      specialty: scope.specialty ?? null,
      episode: scope.episode ?? null,
      filename: scope.filename ?? null,
      includeReferences: scope.includeReferences ?? null,
      vaultPath: at,
    });
  }
  throw new DossierQuestionError('No person or company specified in scope.');
}

export interface QuestionRequest {
  scope: DossierScope;
  question: string;
  settings: DossierQuestionSettings;
  vaultPath: VaultPath;
  systemPrompt: string;
  recipient?: ReferralRecipient | null;
  history: readonly QuestionExchange[];
}

export interface FirstAnswer {
  /** The reply without its thinking, its codes still in place. */
  answer: string;
  /** The question's guard: its pipeline steps go out under it, and it puts the names back. */
  guard: ModelGuard;
  truncated: boolean;
}

/** Gathers, packs, protects and sends the question; the answer keeps its codes. */
export async function askFirst(req: QuestionRequest, onContext?: (truncated: boolean) => void): Promise<FirstAnswer> {
  const { scope, settings } = req;
  let items = await fetchDossierContext(scope, req.vaultPath);
  if (items.length === 0) throw new DossierQuestionError('No reports found in this scope. There is nothing to ask about.');
  if (isProtected() && scope.patient && !scope.company) items = withoutBirthDate(items, scope.patient);
  const { contextString, truncated } = buildDossierContext(items, settings.contextBudget ?? DEFAULT_BUDGET);
  onContext?.(truncated);
  const userPrompt = buildQuestionPrompt(contextString, req.history, req.recipient, req.question);
  const guard = await openDossierGuard(scope, req.vaultPath);
  const reply = await guard.send(generateArgs(settings, req.systemPrompt, userPrompt), { refuse: questionRefusal });
  return { answer: withoutThinking(reply), guard, truncated };
}

/** What the error box shows for a failed question. */
export function questionFailureText(error: unknown): string {
  return error instanceof DossierQuestionError ? error.message : `Failed to get answer: ${errorText(error)}`;
}
