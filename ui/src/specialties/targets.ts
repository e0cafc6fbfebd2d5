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

/** The dialogs the specialty, session and case views open in the root's host. */
export type SpecialtyModal =
  | { kind: 'addSpecialty'; target: AddSpecialtyTarget; onConfirm: (patient: string, specialties: string[]) => void }
  | { kind: 'newCase'; target: { patient: string }; onConfirm: (patient: string, name: string, specialties: string[]) => void }
  | {
      kind: 'linkToCase';
      target: LinkToCaseTarget;
      onConfirm: (target: LinkToCaseTarget, typedName: string, chosenId: string | undefined) => void;
    }
  | { kind: 'editCase'; target: EditCaseTarget }
  | { kind: 'newConsultation'; target: EpisodeRef; onConfirm: (target: EpisodeRef, date: string) => void };
