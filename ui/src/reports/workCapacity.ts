// Work-capacity facts of a consultation report, extracted by the active model
// and stored in the report's front matter.
import { invoke } from '../bridge';
import type { LlmSettings } from '../defaults/productConfig';
import { hashPrompts, modelProfileStamp } from '../lib/provenance';
import { guardedInvoke, pseudonymiseText, restoreSessionNames } from '../privacy/guard';
import { libraryBody } from '../prompts/frontmatter';
import { activeApiKey, activeProfile, CLOUD } from '../settings/settingsState';
import { logger } from '../shared/logger';
import { personName } from '../shared/names';
import type { VaultPath } from '../specialties/api';
import type { CurrentReport } from '../vault/types';

export interface HoursLimitation {
  applies: true;
  hours_per_day?: number;
  hours_per_week?: number;
  reason?: string;
}

export interface WorkResumptionDay {
  day: string;
  hours: number;
  note?: string;
}

export interface WorkResumption {
  schedule: WorkResumptionDay[];
  full_day_hours?: number;
  reason?: string;
}

export interface OtherLimitation {
  description: string;
  reason?: string;
}

/** The members that survived the checks; an empty object when none did. */
export interface WorkCapacity {
  hours_limitation?: HoursLimitation;
  work_resumption?: WorkResumption;
  limitations?: OtherLimitation[];
}

export const WORK_CAPACITY_SCHEMA = [
  '{',
  '  "hours_limitation": {',
  '    "applies": boolean,',
  '    "hours_per_day": number | null,',
  '    "hours_per_week": number | null,',
  '    "reason": string | null',
  '  } | null,',
  '  "work_resumption": {',
  '    "full_day_hours": number | null,',
  '    "reason": string | null,',
  '    "schedule": [',
  '      { "day": string, "hours": number, "note": string | null }',
  '    ]',
  '  } | null,',
  '  "limitations": [',
  '    { "description": string, "reason": string | null }',
  '  ] | null',
  '}',
].join('\n');

export const WORK_CAPACITY_SYSTEM_PROMPT = [
  'You extract structured work-capacity facts from a Dutch occupational-health consultation report.',
  '',
  'FACTS ONLY — extract only what is explicitly stated in the report; never infer, estimate, or complete a partial schedule. Anything not mentioned stays null.',
  '',
  'Output STRICT JSON matching this schema:',
  WORK_CAPACITY_SCHEMA,
  '',
  'Rules:',
  '- Use null for anything not mentioned in the report.',
  '- "hours_limitation.applies" is true ONLY when a medische urenbeperking is explicitly stated. If none is stated, hours_limitation is null.',
  "- Schedule days as lowercase Dutch abbreviations (ma/di/wo/do/vr) when the day is identifiable, otherwise use the report's own label verbatim.",
  "- Keep reasons short and close to the report's own wording. Do not editorialise.",
  '- Output JSON only: no code fences, no commentary, no explanation.',
].join('\n');

const FENCED = /^```[A-Za-z0-9_-]*[ \t]*\r?\n?([\s\S]*?)\r?\n?```$/;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const clamp = (v: unknown, max: number): number | undefined =>
  typeof v === 'number' && Number.isFinite(v) ? Math.min(max, Math.max(0, v)) : undefined;
const filled = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v.trim() : undefined);

function withDefined<T extends object>(o: T): T {
  return Object.fromEntries(Object.entries(o).filter(([, v]) => v !== undefined)) as T;
}

function hoursLimitation(v: unknown): HoursLimitation | undefined {
  if (!isObject(v) || v.applies !== true) return undefined;
  return withDefined({ applies: true as const, hours_per_day: clamp(v.hours_per_day, 24), hours_per_week: clamp(v.hours_per_week, 168), reason: filled(v.reason) });
}

function workResumption(v: unknown): WorkResumption | undefined {
  if (!isObject(v)) return undefined;
  const schedule: WorkResumptionDay[] = [];
  for (const d of Array.isArray(v.schedule) ? v.schedule : []) {
    if (!isObject(d)) continue;
    const day = filled(d.day);
    const hours = clamp(d.hours, 24);
    if (day === undefined || hours === undefined) continue;
    schedule.push(withDefined({ day, hours, note: filled(d.note) }));
  }
  if (schedule.length === 0) return undefined;
  return withDefined({ schedule, full_day_hours: clamp(v.full_day_hours, 24), reason: filled(v.reason) });
}

function limitations(v: unknown): OtherLimitation[] | undefined {
  if (!Array.isArray(v)) return undefined;
  const kept: OtherLimitation[] = [];
  for (const l of v) {
    if (!isObject(l)) continue;
    const description = filled(l.description);
    if (description !== undefined) kept.push(withDefined({ description, reason: filled(l.reason) }));
  }
  return kept.length > 0 ? kept : undefined;
}

/**
 * The model's reply read as work-capacity facts. Null when the reply is not a
 * JSON object: such a reply says nothing about the report and must not clear
 * what is stored. A parsed object whose members all fail the checks gives {}.
 */
export function parseWorkCapacity(reply: string | null | undefined): WorkCapacity | null {
  let text = (reply ?? '').trim();
  if (text === '') return null;
  const fenced = FENCED.exec(text);
  if (fenced) text = fenced[1].trim();
  let doc: unknown;
  try {
    doc = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(doc)) return null;
  return withDefined({
    hours_limitation: hoursLimitation(doc.hours_limitation),
    work_resumption: workResumption(doc.work_resumption),
    limitations: limitations(doc.limitations),
  });
}

export interface ExtractionDeps {
  /** The model settings: the active profile and every provider's credential. */
  llm: LlmSettings;
  vaultPath: VaultPath;
}

export type ReportNames = Pick<CurrentReport, 'patient' | 'specialty' | 'episode' | 'filename'>;

/** The system and user prompt of one extraction, names as codes in protected mode. */
export function workCapacityPrompts(reportText: string, personName: string, companyName: string) {
  const text = pseudonymiseText(reportText, personName, companyName);
  return { systemPrompt: WORK_CAPACITY_SYSTEM_PROMPT, userPrompt: `REPORT:\n${libraryBody(text).trim()}` };
}

/**
 * Runs the extraction for one report and stores what it found. A reply that is
 * not a JSON object is logged and nothing is written.
 */
export async function extractWorkCapacity(
  deps: ExtractionDeps,
  report: ReportNames,
  reportText: string,
  companyName: string | null | undefined,
): Promise<WorkCapacity | null> {
  const person = personName(report.patient);
  const company = companyName ?? '';
  const { systemPrompt, userPrompt } = workCapacityPrompts(reportText, person, company);
  const profile = activeProfile(deps.llm);
  const reply = await guardedInvoke<string>(
    'generate_report',
    {
      provider: profile.provider,
      model: profile.model,
      apiKey: activeApiKey(deps.llm),
      maxTokens: profile.maxTokens,
      temperature: profile.temperature,
      systemPrompt,
      userPrompt,
      thinking: null,
      effort: null,
      extendedContext: null,
      endpoint: deps.llm.credentials[CLOUD]?.endpoint || null,
      promptId: null,
    },
    { mustNotContain: [person, company].filter((n) => n.trim() !== '') },
  );
  const found = parseWorkCapacity(restoreSessionNames(typeof reply === 'string' ? reply : '', person, company));
  if (found === null) {
    logger.warn('Work-capacity reply is not a JSON object; nothing stored:', reply);
    return null;
  }
  await invoke<null>('update_report_work_capacity', {
    patient: report.patient,
    episode: report.episode,
    specialty: report.specialty,
    filename: report.filename,
    hoursLimitation: found.hours_limitation ?? null,
    workResumption: found.work_resumption ?? null,
    limitations: found.limitations ?? null,
    vaultPath: deps.vaultPath,
    extractionModule: 'core',
    extractionPromptHash: await hashPrompts(systemPrompt, userPrompt),
    extractionModelProfile: modelProfileStamp(profile.name, profile.provider, profile.model),
  });
  return found;
}

/** Whether a stored report gets the automatic extraction. */
export function extractsWorkCapacity(sickLeaveTracking: boolean, filename: string, reportText: string): boolean {
  return sickLeaveTracking && reportText.trim() !== '' && filename.toLowerCase().includes('consultation');
}

/** The extraction after a save or update: in the background, failures only logged. */
export function maybeExtractWorkCapacity(
  deps: ExtractionDeps & { sickLeaveTracking: boolean },
  report: ReportNames,
  reportText: string,
  companyName: string | null | undefined,
): void {
  if (!extractsWorkCapacity(deps.sickLeaveTracking, report.filename, reportText)) return;
  extractWorkCapacity(deps, report, reportText, companyName).catch((e) => logger.error('Work-capacity extraction failed:', e));
}

/** The person overview's run on a stored report; failures go back to the caller. */
export async function extractWorkCapacityForReport(
  deps: ExtractionDeps,
  report: ReportNames,
  companyName: string | null | undefined,
): Promise<WorkCapacity | null> {
  const { patient, episode, specialty, filename } = report;
  const text = await invoke<string>('get_report_content', { patient, episode, specialty, filename, vaultPath: deps.vaultPath });
  return extractWorkCapacity(deps, report, text, companyName);
}
