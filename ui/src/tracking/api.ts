// The commands of the health record and the time log.
import { invoke } from '../bridge';
import type { Medication, TimeEntry, TrackingEntry, TrackingFile, TrackingTarget } from './types';

type VaultArg = string | null;

export interface BaseArgs extends TrackingTarget {
  vaultPath: VaultArg;
}

export interface NewEntryFields {
  date: string;
  time?: string | null;
  kind: string;
  title: string;
  detail?: string | null;
  reportPath?: string | null;
  data?: unknown;
}

export interface EntryChanges {
  date?: string;
  time?: string;
  title?: string;
  detail?: string;
  reportPath?: string;
  attachments?: string[];
  data?: unknown;
}

export const getTrackingData = (base: BaseArgs) => invoke<TrackingFile>('get_tracking_data', { ...base });

export const addTrackingEntry = (base: BaseArgs, f: NewEntryFields) =>
  invoke<TrackingEntry>('add_tracking_entry', {
    ...base,
    date: f.date,
    time: f.time ?? null,
    kind: f.kind,
    title: f.title,
    detail: f.detail ?? null,
    reportPath: f.reportPath ?? null,
    data: f.data ?? null,
  });

export const updateTrackingEntry = (base: BaseArgs, entryId: string, changes: EntryChanges) => {
  // A field left out stays as it is in the file.
  const given = Object.fromEntries(Object.entries(changes).filter(([, v]) => v !== undefined));
  return invoke<TrackingEntry>('update_tracking_entry', { ...base, entryId, ...given });
};

export const deleteTrackingEntry = (base: BaseArgs, entryId: string) => invoke<null>('delete_tracking_entry', { ...base, entryId });

export const setMedicationList = (base: BaseArgs, medications: Medication[], confirmedAt: string) =>
  invoke<TrackingFile>('set_medication_list', { ...base, medications, confirmedAt });

export const uploadEpisodeAttachment = (target: TrackingTarget, sourcePath: string, vaultPath: VaultArg) =>
  invoke<string>('upload_episode_attachment', { ...target, sourcePath, vaultPath });

export const getTimeEntries = (vaultPath: VaultArg) => invoke<TimeEntry[]>('get_time_entries', { vaultPath });

export type NewTimeEntry = Omit<TimeEntry, 'id' | 'createdAt'>;
export const addTimeEntry = (e: NewTimeEntry, vaultPath: VaultArg) => invoke<TimeEntry>('add_time_entry', { ...e, vaultPath });
export const deleteTimeEntry = (entryId: string, vaultPath: VaultArg) => invoke<null>('delete_time_entry', { entryId, vaultPath });

export interface CompanyName {
  name: string;
}
export interface PersonSummary {
  name?: string;
  folder_name?: string;
  folderName?: string;
}
export const getAllCompanies = (vaultPath: VaultArg) => invoke<CompanyName[]>('get_all_companies', { vaultPath });
export const getAllPersonsSummary = (vaultPath: VaultArg) => invoke<PersonSummary[]>('get_all_persons_summary', { vaultPath });
