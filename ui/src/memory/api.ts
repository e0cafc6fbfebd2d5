// The patient-memory commands: the approved memory and the one pending proposal per person.
import { invoke } from '../bridge';
import type { VaultPath } from '../specialties/api';

export type MemoryStatus = 'synthesizing' | 'ready' | 'failed';

export interface MemoryProposal {
  status: MemoryStatus | string;
  source_specialty: string;
  source_episode: string;
  source_report: string;
  report_date: string;
  company_name: string;
  proposed: string;
  error: string | null;
  updated_at: number;
  module?: string | null;
  prompt_hash?: string | null;
  model_profile?: string | null;
}

/** An entry of the vault's proposal list: the person folder, then the proposal. */
export type MemoryProposalItem = MemoryProposal & { patient: string };

const vault = (vaultPath: VaultPath) => vaultPath || null;

export const getPatientMemory = (patientName: string, vaultPath: VaultPath) =>
  invoke<string | null>('get_patient_memory', { patientName, vaultPath: vault(vaultPath) });

export const savePatientMemory = (patientName: string, content: string, vaultPath: VaultPath) =>
  invoke<null>('save_patient_memory', { patientName, content, vaultPath: vault(vaultPath) });

export const getMemoryProposal = (patientName: string, vaultPath: VaultPath) =>
  invoke<MemoryProposal | null>('get_memory_proposal', { patientName, vaultPath: vault(vaultPath) });

export const saveMemoryProposal = (patientName: string, proposal: MemoryProposal, vaultPath: VaultPath) =>
  invoke<null>('save_memory_proposal', { patientName, proposal, vaultPath: vault(vaultPath) });

export const deleteMemoryProposal = (patientName: string, vaultPath: VaultPath) =>
  invoke<null>('delete_memory_proposal', { patientName, vaultPath: vault(vaultPath) });

export const listMemoryProposals = (vaultPath: VaultPath) =>
  invoke<MemoryProposalItem[]>('list_memory_proposals', { vaultPath: vault(vaultPath) });

export interface ReportAddress {
  patient: string;
  specialty: string;
  episode: string;
  filename: string;
}

export const getReportContent = (at: ReportAddress, vaultPath: VaultPath) =>
  invoke<string>('get_report_content', { patient: at.patient, episode: at.episode, specialty: at.specialty, filename: at.filename, vaultPath: vault(vaultPath) });

/** The report a proposal was made from. */
export const sourceOf = (patient: string, p: MemoryProposal): ReportAddress => ({
  patient,
  specialty: p.source_specialty,
  episode: p.source_episode,
  filename: p.source_report,
});

/** The same stored proposal: the same source report and the same last change. */
export const sameProposal = (a: MemoryProposal | null | undefined, b: MemoryProposal | null | undefined) =>
  !!a && !!b && a.source_report === b.source_report && a.updated_at === b.updated_at;
