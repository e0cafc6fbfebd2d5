// The commands the organisation views call.
import { invoke } from '../bridge';
import type { VaultPath } from '../specialties/api';
import type { CompanyMetadata, OrganizationType, ProfessionalSummary } from './types';

export const getAllCompanies = (vaultPath: VaultPath) => invoke<CompanyMetadata[]>('get_all_companies', { vaultPath });

export const getCompanyMetadata = (companyName: string, vaultPath: VaultPath) =>
  invoke<CompanyMetadata>('get_company_metadata', { companyName, vaultPath });

export const getOrganizationsByType = (organizationType: OrganizationType, vaultPath: VaultPath) =>
  invoke<string[]>('get_organizations_by_type', { organizationType, vaultPath });

export const getPatientsByCompany = (companyName: string, vaultPath: VaultPath) =>
  invoke<string[]>('get_patients_by_company', { companyName, vaultPath });

export const getAllPersonsSummary = (vaultPath: VaultPath) => invoke<ProfessionalSummary[]>('get_all_persons_summary', { vaultPath });

export const ensureOrganizationExists = (name: string, organizationType: OrganizationType, vaultPath: VaultPath) =>
  invoke<boolean>('ensure_organization_exists', { name, organizationType, vaultPath });

export const saveCompanyMetadata = (metadata: CompanyMetadata, vaultPath: VaultPath) =>
  invoke<null>('save_company_metadata', { metadata, vaultPath });

export const renameCompany = (oldName: string, newName: string, vaultPath: VaultPath) =>
  invoke<null>('rename_company', { oldName, newName, vaultPath });

/** Opens a web address in the default browser; callers pass http and https addresses only. */
export const openUrl = (url: string) => invoke<null>('plugin:opener|open_url', { url });
