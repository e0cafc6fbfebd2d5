// The commands the person dialog, the treater picker and the overview call.
import { invoke } from '../bridge';
import type { VaultPath } from '../specialties/api';

export type PersonRecord = Record<string, unknown> & {
  person_id?: string;
  name?: string;
  date_of_birth?: string;
  companies?: CompanyLink[];
  treaters?: Treater[];
  linked_organizations?: string[];
  person_roles?: string[];
  created_at?: number;
};

export interface CompanyLink {
  name: string;
  department?: string;
  active?: boolean;
  relationship?: string;
  [key: string]: unknown;
}

export interface Treater {
  organization: string;
  professional_id?: string;
  professional_name?: string;
  care_type?: string;
  notes?: string;
}

export interface DepartmentNode {
  name: string;
  children?: DepartmentNode[];
}

export interface Professional {
  id: string;
  name: string;
  title?: string;
  [key: string]: unknown;
}

export interface Organisation {
  name: string;
  organization_type?: string;
  departments?: DepartmentNode[];
  professionals?: Professional[];
  [key: string]: unknown;
}

export const getPatientMetadata = (patient: string, vaultPath: VaultPath) =>
  invoke<PersonRecord>('get_patient_metadata', { patient, vaultPath });

export const savePatientMetadata = (patient: string, metadata: PersonRecord, vaultPath: VaultPath) =>
  invoke<null>('save_patient_metadata', { patient, metadata, vaultPath });

export const createPatient = (name: string, dateOfBirth: string, personRoles: string[], bigRegistration: string | null, vaultPath: VaultPath) =>
  invoke<string>('create_patient', { name, dateOfBirth, companyName: null, department: null, personRoles, bigRegistration, vaultPath });

export const renamePatient = (oldName: string, newName: string, vaultPath: VaultPath) =>
  invoke<null>('rename_patient', { oldName, newName, vaultPath });

export const checkDuplicatePerson = (lastName: string, dateOfBirth: string, excludePatient: string | null, vaultPath: VaultPath) =>
  invoke<string[]>('check_duplicate_person', { lastName, dateOfBirth, excludePatient, vaultPath });

export const getAllCompanies = (vaultPath: VaultPath) => invoke<Organisation[]>('get_all_companies', { vaultPath });

export const getCompanyMetadata = (companyName: string, vaultPath: VaultPath) =>
  invoke<Organisation | null>('get_company_metadata', { companyName, vaultPath });

export const saveCompanyMetadata = (metadata: Organisation, vaultPath: VaultPath) =>
  invoke<null>('save_company_metadata', { metadata, vaultPath });

export const ensureOrganizationExists = (name: string, organizationType: string, vaultPath: VaultPath) =>
  invoke<unknown>('ensure_organization_exists', { name, organizationType, vaultPath });

export const getEpisodeMetadata = (patient: string, episode: string, specialty: string, vaultPath: VaultPath) =>
  invoke<Record<string, unknown> | null>('get_episode_metadata', { patient, episode, specialty, vaultPath });

export const writeExportFile = (path: string, content: string) => invoke<null>('write_export_file', { path, content });

/** A place to save to from the shell's dialog, or null when the user cancels. */
export const chooseSavePath = (defaultPath: string, filterName: string, extension: string) =>
  invoke<string | null>('plugin:dialog|save', { options: { defaultPath, filters: [{ name: filterName, extensions: [extension] }] } });
