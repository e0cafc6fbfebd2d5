// What the specialty, file, consultation and case views are opened on.
import type { CaseDefinition } from './api';

export type FolderTarget =
  | { type: 'specialty'; patient: string; specialty: string }
  | { type: 'episode_files'; patient: string; specialty: string; episode: string; consultation: string };

export interface EpisodeRef {
  patient: string;
  specialty: string;
  episode: string;
}

export interface PersonIndexEntry {
  cases?: CaseDefinition[];
  specialties?: Record<string, unknown>;
  [key: string]: unknown;
}
export type VaultIndexLike = Record<string, PersonIndexEntry>;

export interface AddSpecialtyTarget {
  patient: string;
  existing: string[];
}
export interface LinkToCaseTarget extends EpisodeRef {
  cases: CaseDefinition[];
}
export interface EditCaseTarget {
  patient: string;
  caseId: string;
}
export interface CaseQuestionScope {
  patient: string;
  caseId: string;
}
