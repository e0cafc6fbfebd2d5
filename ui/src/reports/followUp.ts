// What follows a stored consultation report, after a save and after an update:
// the person overview, the memory proposal and the work-capacity extraction.
import type { LlmSettings } from '../defaults/productConfig';
import { getEpisodeMetadata } from '../episodes/api';
import { reportFormDate } from '../episodes/rules';
import type { OverviewTarget } from '../persons/usePersonOverview';
import type { VaultPath } from '../specialties/api';
import { logger } from '../shared/logger';
import type { CurrentReport } from '../vault/types';
import { maybeExtractWorkCapacity } from './workCapacity';

/** A report just stored, with its date and organisation. */
export interface StoredReport extends CurrentReport {
  reportDate: string | null;
  companyName: string | null;
}

export interface SavedReportFollowUp {
  /** Opens the person overview; called with `openedFor` "post-save". */
  openOverview: (target: OverviewTarget) => void;
  /** Started without waiting, with the stored report and its text (the memory proposal). */
  onReportSaved: (report: StoredReport, text: string) => unknown;
  /** The product's sick-leave tracking. */
  sickLeaveTracking: boolean;
  /** The model settings the extraction runs with; no extraction without them. */
  llm: LlmSettings | null;
}

export function followUpSavedReport(
  f: SavedReportFollowUp,
  vaultPath: VaultPath,
  report: CurrentReport,
  text: string,
  companyName: string | null,
  reportDate: string | null,
): void {
  f.openOverview({ patient: report.patient, specialty: report.specialty, episode: report.episode, openedFor: 'post-save' });
  const stored: StoredReport = { ...report, companyName: companyName || null, reportDate: reportDate || null };
  void Promise.resolve()
    .then(() => f.onReportSaved(stored, text))
    .catch((e) => logger.error('After-save step failed:', e));
  if (f.llm) maybeExtractWorkCapacity({ llm: f.llm, vaultPath, sickLeaveTracking: f.sickLeaveTracking }, report, text, companyName);
}

/** The consultation form's date and organisation. */
export interface FormDetails {
  date: string;
  companyName: string;
}

/**
 * The date and organisation of a stored report: the date its file name begins
 * with and the organisation of its episode, each else the form's.
 */
export async function storedReportDetails(
  report: CurrentReport,
  vaultPath: VaultPath,
  form: FormDetails,
): Promise<{ reportDate: string | null; companyName: string | null }> {
  let episodeCompany = '';
  try {
    episodeCompany = (await getEpisodeMetadata(report, vaultPath))?.company_name?.trim() ?? '';
  } catch {
    /* an unreadable episode record leaves the form's organisation */
  }
  return {
    reportDate: reportFormDate(report.filename) ?? (form.date.trim() || null),
    companyName: episodeCompany || form.companyName.trim() || null,
  };
}
