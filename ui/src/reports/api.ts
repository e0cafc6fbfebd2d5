// The commands the report panel calls for a report opened from the vault.
import { invoke } from '../bridge';
import type { VaultPath } from '../specialties/api';
import type { CurrentReport } from '../vault/types';

const names = (r: CurrentReport) => ({ patient: r.patient, episode: r.episode, specialty: r.specialty, filename: r.filename });

export const updateReportContent = (r: CurrentReport, content: string, vaultPath: VaultPath) =>
  invoke<null>('update_report_content', { ...names(r), content, vaultPath });

export const releaseReport = (r: CurrentReport, vaultPath: VaultPath) => invoke<null>('release_report', { ...names(r), vaultPath });
