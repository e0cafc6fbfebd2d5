// The vault index as get_vault_index gives it, and the records the sidebar reads.
import type { CaseDefinition } from '../specialties/api';

/** The older layout lists report names only; the newer one groups sessions, reports and recordings. */
export type EpisodeEntry =
  | string[]
  | { consultations?: Record<string, string[]>; files?: string[]; recordings?: string[] };

export interface SpecialtyEntry {
  type?: string;
  episodes?: Record<string, EpisodeEntry>;
}

export interface PersonEntry {
  appointment_datetime?: string;
  cases?: CaseDefinition[];
  companies?: unknown[];
  is_private?: boolean;
  searchText?: string;
  specialties?: Record<string, SpecialtyEntry>;
  [key: string]: unknown;
}

export type VaultIndex = Record<string, PersonEntry>;

export interface CurrentReport {
  patient: string;
  specialty: string;
  episode: string;
  filename: string;
  status?: string;
}

export interface ReportMetaItem {
  filename: string;
  report_type?: string | null;
  author_specialty?: string | null;
  author_name?: string | null;
  [key: string]: unknown;
}

export interface InProgressReportItem {
  patient: string;
  specialty: string;
  episode: string;
  filename: string;
  status?: string;
  [key: string]: unknown;
}
