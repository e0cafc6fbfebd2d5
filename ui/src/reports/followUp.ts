// What follows a stored consultation report, after a save and after an update:
// the person overview, the memory proposal and the work-capacity extraction.
import { ProductConfig, type LlmSettings } from '../defaults/productConfig';
import type { OverviewTarget } from '../persons/usePersonOverview';
import type { VaultPath } from '../specialties/api';
import { logger } from '../shared/logger';
import type { CurrentReport } from '../vault/types';
import { maybeExtractWorkCapacity } from './workCapacity';

/** A report just stored, with the form's date and organisation when the flow knows them. */
export interface StoredReport extends CurrentReport {
  reportDate?: string | null;
  companyName?: string | null;
}

export interface SavedReportFollowUp {
  /** Opens the person overview; called with `openedFor` "post-save". */
  openOverview?: (target: OverviewTarget) => void;
  /** Started without waiting, with the stored report and its text (the memory proposal). */
  onReportSaved?: (report: StoredReport, text: string) => unknown;
  /** The product's sick-leave tracking; on when not given. */
  sickLeaveTracking?: boolean;
  /** The model settings the extraction runs with; no extraction without them. */
  llm?: LlmSettings | null;
}

export function followUpSavedReport(
  f: SavedReportFollowUp,
  vaultPath: VaultPath,
  report: CurrentReport,
  text: string,
  companyName: string | null | undefined,
  reportDate?: string | null,
): void {
  f.openOverview?.({ patient: report.patient, specialty: report.specialty, episode: report.episode, openedFor: 'post-save' });
  const saved = f.onReportSaved;
  const stored: StoredReport = { ...report, companyName: companyName ?? null, ...(reportDate ? { reportDate } : {}) };
  if (saved) void Promise.resolve().then(() => saved(stored, text)).catch((e) => logger.error('After-save step failed:', e));
  if (f.llm) {
    const sickLeaveTracking = f.sickLeaveTracking ?? ProductConfig.features.sickLeaveTracking;
    maybeExtractWorkCapacity({ llm: f.llm, vaultPath, sickLeaveTracking }, report, text, companyName);
  }
}
