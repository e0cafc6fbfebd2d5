// The memory proposal after a saved report: one model call that merges the
// report into the person's memory, stored as a pending proposal for review.
import { getPatientMetadata, type PersonRecord } from '../persons/api';
import { guardedInvoke, pseudonymiseText, restoreSessionNames, sessionGuardNames } from '../privacy/guard';
import { hashPrompts, modelProfileStamp } from '../lib/provenance';
import { errorText } from '../shared/errorText';
import { personName } from '../shared/names';
import type { VaultPath } from '../specialties/api';
import {
  getMemoryProposal,
  getPatientMemory,
  getReportContent,
  listMemoryProposals,
  sameProposal,
  saveMemoryProposal,
  sourceOf,
  type MemoryProposal,
} from './api';

export const MEMORY_SECTIONS = [
  'Chronology',
  'Active problems / diagnoses',
  'Functional status & trend',
  'Open loops / pending',
  'Recent decisions',
  'Risk flags',
] as const;

export const SOURCE_UNAVAILABLE = 'Source report unavailable';

export function buildMemorySystemPrompt(): string {
  return [
    'You maintain a concise clinical one-pager (the "patient memory") for a Dutch occupational physician (bedrijfsarts).',
    '',
    'You are given the EXISTING memory and the text of a NEW report. Produce the UPDATED memory.',
    '',
    'Rules:',
    '- FACTS ONLY. Use only information present in the new report or the existing memory. Never invent, infer a diagnosis, or add detail that is not stated.',
    '- Preserve still-relevant existing content. Revise what the new report changes. Do not delete a fact unless the new report explicitly supersedes it.',
    '- For each new or changed fact, append its source date in parentheses, e.g. "(2026-05-08)".',
    '- Be concise — short bullet points, not prose. This is a scan-in-30-seconds summary.',
    `- Keep exactly these markdown sections, in this order: ${MEMORY_SECTIONS.map((s) => `## ${s}`).join(', ')}.`,
    '- Output the updated memory as markdown only. No preamble, no commentary, no code fences.',
  ].join('\n');
}

export function buildMemoryUserPrompt(existingMemory: string | null, reportText: string, reportDate: string): string {
  const memory = (existingMemory ?? '').trim();
  return ['EXISTING MEMORY:', memory === '' ? '(no existing memory yet)' : memory, '', `NEW REPORT (${reportDate}):`, reportText.trim()].join('\n');
}

/** The name hidden from the model: the folder name before " (", or the whole folder name. */
export function memoryPatientName(folder: string): string {
  return personName(folder) || folder;
}

export interface MemoryLlm {
  provider: string;
  model: string;
  apiKey: string;
  maxTokens: number;
  temperature: number;
  endpoint: string | null;
  profileName: string;
}

export interface MemoryContext {
  vaultPath: VaultPath;
  /** The active profile's values at the moment of the call. */
  llm: () => MemoryLlm;
}

export interface SynthesisInput {
  reportMarkdown: string;
  reportDate: string;
  patientName: string;
  companyName: string;
}

export interface SynthesisResult {
  proposed: string;
  promptHash: string | null;
  modelProfile: string;
}

/** The person record's names for the leak check; a person without a record adds none. */
async function personRecord(folder: string, vaultPath: VaultPath): Promise<PersonRecord | null> {
  try {
    return await getPatientMetadata(folder, vaultPath || null);
  } catch {
    return null;
  }
}

export async function synthesizeMemory(folder: string, ctx: MemoryContext, input: SynthesisInput): Promise<SynthesisResult> {
  const { patientName, companyName } = input;
  const existing = await getPatientMemory(folder, ctx.vaultPath);
  const memory = existing == null ? null : pseudonymiseText(existing, patientName, companyName);
  const report = pseudonymiseText(input.reportMarkdown, patientName, companyName);
  const systemPrompt = buildMemorySystemPrompt();
  const userPrompt = buildMemoryUserPrompt(memory, report, input.reportDate);
  // The person's first, last and birth names are checked too: the report may name them on their own.
  const names = sessionGuardNames({ patient_name: patientName, company_name: companyName }, await personRecord(folder, ctx.vaultPath));
  const llm = ctx.llm();
  const answer = await guardedInvoke<string>(
    'generate_report',
    {
      provider: llm.provider,
      model: llm.model,
      apiKey: llm.apiKey,
      maxTokens: llm.maxTokens,
      temperature: llm.temperature,
      systemPrompt,
      userPrompt,
      thinking: null,
      effort: null,
      extendedContext: null,
      promptId: null,
      endpoint: llm.endpoint || null,
    },
    { mustNotContain: names },
  );
  return {
    proposed: restoreSessionNames(String(answer ?? ''), patientName, companyName),
    promptHash: await hashPrompts(systemPrompt, userPrompt),
    modelProfile: modelProfileStamp(llm.profileName, llm.provider, llm.model),
  };
}

const failed = (from: MemoryProposal, error: string): MemoryProposal => ({
  ...from,
  status: 'failed',
  error,
  updated_at: Date.now(),
  module: null,
  prompt_hash: null,
  model_profile: null,
});

/**
 * Writes a run's outcome unless another proposal has replaced the one it
 * started from meanwhile: a later report's proposal keeps its place. A removed
 * proposal (the review was closed) is written again.
 */
async function writeOutcome(folder: string, startedFrom: MemoryProposal | null, outcome: MemoryProposal, ctx: MemoryContext): Promise<void> {
  const stored = await getMemoryProposal(folder, ctx.vaultPath);
  if (stored && !sameProposal(stored, startedFrom)) return;
  await saveMemoryProposal(folder, outcome, ctx.vaultPath);
}

/**
 * `startedFrom` is the proposal stored when the run began: the given one,
 * unless writing it failed and an older one stayed.
 */
export async function runMemorySynthesis(
  folder: string,
  reportText: string,
  proposal: MemoryProposal,
  ctx: MemoryContext,
  startedFrom: MemoryProposal | null = proposal,
): Promise<void> {
  try {
    const r = await synthesizeMemory(folder, ctx, {
      reportMarkdown: reportText,
      reportDate: proposal.report_date,
      companyName: proposal.company_name,
      patientName: memoryPatientName(folder),
    });
    await writeOutcome(
      folder,
      startedFrom,
      { ...proposal, status: 'ready', proposed: r.proposed, error: null, updated_at: Date.now(), module: 'core', prompt_hash: r.promptHash, model_profile: r.modelProfile },
      ctx,
    );
  } catch (e) {
    console.error('Memory synthesis failed:', e);
    try {
      await writeOutcome(folder, startedFrom, failed(proposal, errorText(e)), ctx);
    } catch {
      /* a failed proposal that cannot be stored is left as it was */
    }
  }
}

export interface MemoryProposalRequest {
  patient: string;
  reportMarkdown: string;
  reportDate: string;
  companyName: string;
  sourceSpecialty: string;
  sourceEpisode: string;
  sourceReport: string;
}

/** Starts a proposal for a saved report; the promise ends with the run, which the save flows do not wait for. */
export async function queueMemoryProposal(req: MemoryProposalRequest, ctx: MemoryContext & { enabled: boolean }): Promise<void> {
  if (!ctx.enabled || req.reportMarkdown.trim() === '') return;
  const proposal: MemoryProposal = {
    status: 'synthesizing',
    source_specialty: req.sourceSpecialty,
    source_episode: req.sourceEpisode,
    source_report: req.sourceReport,
    report_date: req.reportDate,
    company_name: req.companyName,
    proposed: '',
    error: null,
    updated_at: Date.now(),
  };
  const startedFrom = await storeStart(req.patient, proposal, ctx);
  await runMemorySynthesis(req.patient, req.reportMarkdown, proposal, ctx, startedFrom);
}

/** Writes the "synthesizing" proposal; when that fails, the run measures against what stayed stored. */
async function storeStart(folder: string, proposal: MemoryProposal, ctx: MemoryContext): Promise<MemoryProposal | null> {
  try {
    await saveMemoryProposal(folder, proposal, ctx.vaultPath);
    return proposal;
  } catch {
    return getMemoryProposal(folder, ctx.vaultPath).catch(() => null);
  }
}

/** A report the save flows have just stored; the to-do file (no episode) is none. */
export interface SavedReport {
  patient: string;
  specialty: string;
  episode: string;
  filename: string;
  /** The consultation form's date and organisation when the flow knows them. */
  reportDate?: string | null;
  companyName?: string | null;
}

export interface MemoryStartContext extends MemoryContext {
  enabled: boolean;
  /** The consultation form's date and organisation name, for a flow that does not pass them. */
  form?: () => { date?: string | null; companyName?: string | null };
}

/** The save flows' `onReportSaved(report, text)`: starts the proposal, never waits for the model. */
export function startMemoryProposal(report: SavedReport, text: string, ctx: MemoryStartContext): Promise<void> {
  if (report.episode === '' || report.filename === 'todo.md') return Promise.resolve();
  const form = ctx.form?.() ?? {};
  return queueMemoryProposal(
    {
      patient: report.patient,
      reportMarkdown: text,
      reportDate: report.reportDate ?? form.date ?? '',
      companyName: (report.companyName ?? form.companyName ?? '').trim(),
      sourceSpecialty: report.specialty,
      sourceEpisode: report.episode,
      sourceReport: report.filename,
    },
    ctx,
  );
}

/** Whether a started re-run should go on; false once the vault or the switch changed. */
export type StillCurrent = () => boolean;

/** Runs again, one at a time, the proposals a closed application left "synthesizing". */
export async function rerunUnfinishedProposals(ctx: MemoryContext, current: StillCurrent): Promise<void> {
  let items;
  try {
    items = await listMemoryProposals(ctx.vaultPath);
  } catch {
    return;
  }
  for (const item of items ?? []) {
    if (!current()) return;
    if (item.status !== 'synthesizing') continue;
    let text: string;
    try {
      text = await getReportContent(sourceOf(item.patient, item), ctx.vaultPath);
    } catch {
      try {
        await writeOutcome(item.patient, item, failed(item, SOURCE_UNAVAILABLE), ctx);
      } catch {
        /* left "synthesizing" for the next start */
      }
      continue;
    }
    if (!current()) return;
    await runMemorySynthesis(item.patient, text, item, ctx);
  }
}

export const REREAD_FAILED = 'Could not re-read source report: ';

/** The review's Retry: "synthesizing" again, then the source report is read and the model runs. */
export async function retryMemoryProposal(folder: string, proposal: MemoryProposal, ctx: MemoryContext): Promise<void> {
  const again: MemoryProposal = { ...proposal, status: 'synthesizing', error: null, updated_at: Date.now() };
  const startedFrom = await storeStart(folder, again, ctx);
  let text: string;
  try {
    text = await getReportContent(sourceOf(folder, again), ctx.vaultPath);
  } catch (e) {
    try {
      await writeOutcome(folder, startedFrom, failed(again, REREAD_FAILED + errorText(e)), ctx);
    } catch {
      /* ignored */
    }
    return;
  }
  await runMemorySynthesis(folder, text, again, ctx, startedFrom);
}
