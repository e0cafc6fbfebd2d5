// The commands that the specialty, file, consultation and case views drive.
import { invoke } from '../bridge';
import { pickOneFile } from '../shared/fileDialog';
import type { SpecialtyDefinition } from './specialtyList';

export type VaultPath = string | null;

export interface CaseDefinition {
  id: string;
  label: string;
  createdAt: number;
  updatedAt: number;
  notes?: string;
  [key: string]: unknown;
}

export interface ConsultationNote {
  title: string;
  content: string;
  created: string;
  updated: string;
}

export interface ConsultationRef {
  patient: string;
  specialty: string;
  episode: string;
  consultation: string;
}

export const saveSpecialtiesList = (specialties: SpecialtyDefinition[], vaultPath: VaultPath) =>
  invoke<null>('save_specialties_list', { specialties, vaultPath });

export const getSpecialtiesList = (vaultPath: VaultPath) => invoke<SpecialtyDefinition[]>('get_specialties_list', { vaultPath });

export const createSpecialtyFolder = (patient: string, specialtyName: string, vaultPath: VaultPath) =>
  invoke<null>('create_specialty_folder', { patient, specialtyName, vaultPath });

export const getSpecialtyFiles = (patient: string, specialtyName: string, vaultPath: VaultPath) =>
  invoke<string[]>('get_specialty_files', { patient, specialtyName, vaultPath });

export const uploadSpecialtyFile = (patient: string, specialtyName: string, sourcePath: string, vaultPath: VaultPath) =>
  invoke<string>('upload_specialty_file', { patient, specialtyName, sourcePath, vaultPath });

export const deleteSpecialtyFile = (patient: string, specialtyName: string, filename: string, vaultPath: VaultPath) =>
  invoke<null>('delete_specialty_file', { patient, specialtyName, filename, vaultPath });

export const createConsultation = (
  patient: string,
  specialty: string,
  episode: string,
  consultationDate: string,
  vaultPath: VaultPath,
) => invoke<string>('create_consultation', { patient, specialty, episode, consultationDate, vaultPath });

export const renameConsultation = (t: ConsultationRef, newDate: string, vaultPath: VaultPath) =>
  invoke<string>('rename_consultation', { ...t, newDate, vaultPath });

export const getConsultationFiles = (t: ConsultationRef, vaultPath: VaultPath) =>
  invoke<string[]>('get_consultation_files', { ...t, vaultPath });

export const uploadConsultationFile = (t: ConsultationRef, sourcePath: string, vaultPath: VaultPath) =>
  invoke<string>('upload_consultation_file', { ...t, sourcePath, vaultPath });

export const deleteConsultationFile = (t: ConsultationRef, filename: string, vaultPath: VaultPath) =>
  invoke<null>('delete_consultation_file', { ...t, filename, vaultPath });

export const readConsultationNote = (t: ConsultationRef, filename: string, vaultPath: VaultPath) =>
  invoke<ConsultationNote>('read_consultation_note', { ...t, filename, vaultPath });

export const saveConsultationNote = (
  t: ConsultationRef,
  note: { filename: string; title: string; content: string },
  vaultPath: VaultPath,
) => invoke<string>('save_consultation_note', { ...t, ...note, vaultPath });

export const createCase = (patient: string, label: string, notes: string | null, vaultPath: VaultPath) =>
  invoke<CaseDefinition>('create_case', { patient, label, notes, vaultPath });

export const getCases = (patient: string, vaultPath: VaultPath) =>
  invoke<CaseDefinition[]>('get_cases', { patient, vaultPath });

export const updateCase = (patient: string, caseId: string, label: string, notes: string, vaultPath: VaultPath) =>
  invoke<CaseDefinition>('update_case', { patient, caseId, label, notes, vaultPath });

export const deleteCase = (patient: string, caseId: string, vaultPath: VaultPath) =>
  invoke<null>('delete_case', { patient, caseId, vaultPath });

export const linkEpisodeToCase = (
  patient: string,
  specialty: string,
  episode: string,
  caseId: string,
  vaultPath: VaultPath,
) => invoke<null>('link_episode_to_case', { patient, specialty, episode, caseId, vaultPath });

// Shell facilities: the file dialog and the confined open with the default application.

/** One file chosen in the shell's dialog (over the served page: uploaded from the browser), or null when the user cancels. */
export const chooseFile = (title: string): Promise<string | null> => pickOneFile({ title });

/** The shell opens only paths inside the vault it knows; the vault path names it. */
export const openPath = (path: string, vaultPath: VaultPath) => invoke<null>('plugin:opener|open_path', { path, vaultPath });
