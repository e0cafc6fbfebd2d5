// The episode, move and report-file commands the item actions and the episode dialogs call.
import { invoke } from '../bridge';
import type { VaultPath } from '../specialties/api';
import type { EpisodeRef } from '../specialties/targets';
import { storedVaultPath } from '../shared/vaultPath';

export interface EpisodeReference {
  specialty: string;
  episode: string;
  note?: string | null;
}

export interface EpisodeMetadata {
  first_sick_day_date?: string | null;
  is_preventative?: boolean | null;
  patient_info?: string | null;
  person_id?: string | null;
  company_name?: string | null;
  references?: EpisodeReference[];
  [key: string]: unknown;
}

export interface EpisodeRecord {
  firstSickDayDate: string;
  isPreventative: boolean;
  patientInfo: string | null;
  personId: string | null;
  companyName: string | null;
}

export const getEpisodeMetadata = (r: EpisodeRef, vaultPath: VaultPath) =>
  invoke<EpisodeMetadata | null>('get_episode_metadata', { patient: r.patient, episode: r.episode, specialty: r.specialty, vaultPath });

export const saveEpisodeMetadata = (r: EpisodeRef, rec: EpisodeRecord, vaultPath: VaultPath) =>
  invoke<null>('save_episode_metadata', { patient: r.patient, episode: r.episode, specialty: r.specialty, ...rec, vaultPath });

export const renameEpisode = (patient: string, specialty: string, oldName: string, newName: string, vaultPath: VaultPath) =>
  invoke<null>('rename_episode', { patient, specialty, oldName, newName, vaultPath });

export const closeEpisode = (r: EpisodeRef, closedDate: string, vaultPath: VaultPath) =>
  invoke<string>('close_episode', { patient: r.patient, episode: r.episode, specialty: r.specialty, closedDate, vaultPath });

export const reopenEpisode = (r: EpisodeRef, vaultPath: VaultPath) =>
  invoke<string>('reopen_episode', { patient: r.patient, episode: r.episode, specialty: r.specialty, vaultPath });

export const deleteEpisode = (patient: string, episode: string, specialty: string | null, vaultPath: VaultPath) =>
  invoke<null>('delete_episode', { patient, episode, specialty, vaultPath });

export const deletePatient = (patient: string, vaultPath: VaultPath) => invoke<null>('delete_patient', { patient, vaultPath });

export const moveEpisode = (patient: string, fromSpecialty: string, toSpecialty: string, episode: string, vaultPath: VaultPath) =>
  invoke<null>('move_episode', { patient, fromSpecialty, toSpecialty, episode, vaultPath });

export interface MoveReportArgs {
  patient: string;
  fromSpecialty: string;
  fromEpisode: string;
  toSpecialty: string;
  toEpisode: string;
  filename: string;
}
export const moveReport = (a: MoveReportArgs, vaultPath: VaultPath) => invoke<null>('move_report', { ...a, vaultPath });

export const uploadEpisodeAttachment = (r: EpisodeRef, sourcePath: string, vaultPath: VaultPath) =>
  invoke<string>('upload_episode_attachment', { patient: r.patient, specialty: r.specialty, episode: r.episode, sourcePath, vaultPath });

export const saveReport = (args: Record<string, unknown>) => invoke<string>('save_report', args);

/** The link calls read the stored vault choice at the moment of the call, as the rest of the reference view does. */
export function useEpisodeReferences() {
  const addReference = (r: EpisodeRef, refSpecialty: string, refEpisode: string, note: string | null) =>
    invoke<null>('add_episode_reference', {
      patient: r.patient,
      specialty: r.specialty,
      episode: r.episode,
      refSpecialty,
      refEpisode,
      note,
      vaultPath: storedVaultPath(),
    });
  const removeReference = (r: EpisodeRef, refSpecialty: string, refEpisode: string) =>
    invoke<null>('remove_episode_reference', {
      patient: r.patient,
      specialty: r.specialty,
      episode: r.episode,
      refSpecialty,
      refEpisode,
      vaultPath: storedVaultPath(),
    });
  return { addReference, removeReference };
}
