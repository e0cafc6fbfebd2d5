// The commands the vault sidebar and its store call.
import { invoke } from '../bridge';
import type { VaultPath } from '../specialties/api';
import type { InProgressReportItem, ReportMetaItem, VaultIndex } from './types';

interface ReportRef {
  patient: string;
  episode: string;
  specialty: string;
}

export const getVaultIndex = (vaultPath: VaultPath) => invoke<VaultIndex>('get_vault_index', { vaultPath });

export const getReportContent = (r: ReportRef, filename: string, vaultPath: VaultPath) =>
  invoke<string>('get_report_content', { ...r, filename, vaultPath });

export const getInProgressReports = (vaultPath: VaultPath) => invoke<InProgressReportItem[]>('get_in_progress_reports', { vaultPath });

export const getLatestConsultationContext = (r: ReportRef, vaultPath: VaultPath) =>
  invoke<string | null>('get_latest_consultation_context', { ...r, vaultPath });

export const deleteVaultFile = (r: ReportRef, filename: string, vaultPath: VaultPath) =>
  invoke<null>('delete_vault_file', { ...r, filename, vaultPath });

export const renameVaultFile = (r: ReportRef, oldFilename: string, newFilename: string, vaultPath: VaultPath) =>
  invoke<null>('rename_vault_file', { ...r, oldFilename, newFilename, vaultPath });

export const getEpisodeReportsMetadata = (r: ReportRef, vaultPath: VaultPath) =>
  invoke<ReportMetaItem[]>('get_episode_reports_metadata', { ...r, vaultPath });

/** The folder given with `--vault` at launch, or null when the default vault is the application's own. */
export const getLaunchVault = () => invoke<string | null>('get_launch_vault');

export const joinPath = (paths: string[]) => invoke<string>('plugin:path|join', { paths });
