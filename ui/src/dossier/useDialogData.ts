// What the question dialog loads for its scope: the background notes, the
// organisation's departments and, for a referral template, the organisations
// a referral can go to. Loading failures stay silent.
import { useEffect, useState } from 'react';
import { getAllCompanies, getCompanyMetadata } from '../companies/api';
import type { CaregiverProfessionalRecord, CompanyMetadata, DepartmentNode, OrganizationContactRecord } from '../companies/types';
import { getPatientMetadata } from '../persons/api';
import type { DossierScope } from '../privacy/dossier';
import { logger } from '../shared/logger';
import type { BackgroundNotes } from './prompt';

export interface DepartmentOption {
  value: string;
  label: string;
}

/** Depth-first, parents before children; values are "/" paths, labels " / " paths. */
export function flattenDepartments(nodes: readonly DepartmentNode[] | null | undefined, parent = ''): DepartmentOption[] {
  return (nodes ?? []).flatMap((n) => {
    const value = parent ? `${parent}/${n.name}` : n.name;
    const label = parent ? `${parent} / ${n.name}` : n.name;
    return [{ value, label }, ...flattenDepartments(n.children, value)];
  });
}

const textOr = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
// Notes that hold nothing are not offered.
const notesOf = (v: unknown): string | undefined => (typeof v === 'string' && v.trim() !== '' ? v : undefined);

type CompanyLinkLike = { name?: unknown; active?: unknown };

/** The organisation of a person: the first active link, else the first one. */
function linkedOrganisation(companies: unknown): string | undefined {
  if (!Array.isArray(companies) || companies.length === 0) return undefined;
  const links = companies as CompanyLinkLike[];
  return textOr((links.find((c) => c?.active !== false) ?? links[0])?.name);
}

async function loadNotes(scope: DossierScope, vaultPath: string | null, set: (n: BackgroundNotes) => void): Promise<void> {
  const notes: BackgroundNotes = {};
  let company = scope.company;
  if (scope.patient) {
    const person = await getPatientMetadata(scope.patient, vaultPath);
    notes.personNotes = notesOf(person?.notes);
    if (!scope.company) company = linkedOrganisation(person?.companies);
    set({ ...notes });
  }
  if (!company) return;
  const record = await getCompanyMetadata(company, vaultPath);
  notes.companyName = company;
  notes.companyNotes = notesOf(record?.notes);
  set({ ...notes });
  const service = textOr(record?.referral_agency_name);
  if (!service) return;
  notes.serviceName = service;
  set({ ...notes });
  const serviceRecord = await getCompanyMetadata(service, vaultPath);
  notes.serviceNotes = notesOf(serviceRecord?.notes);
  set({ ...notes });
}

export function useBackgroundNotes(scope: DossierScope, vaultPath: string | null): BackgroundNotes {
  const [notes, setNotes] = useState<BackgroundNotes>({});
  // Read once per opening: the dialog mounts afresh for each one.
  useEffect(() => {
    loadNotes(scope, vaultPath, setNotes).catch(() => {});
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return notes;
}

export function useDepartmentOptions(company: string | undefined, vaultPath: string | null): DepartmentOption[] {
  const [options, setOptions] = useState<DepartmentOption[]>([]);
  useEffect(() => {
    if (!company) return;
    getCompanyMetadata(company, vaultPath).then(
      (record) => setOptions(flattenDepartments(record?.departments)),
      () => setOptions([]),
    );
  }, [company, vaultPath]);
  return options;
}

export interface ReferralOrganisation {
  name: string;
  contact?: OrganizationContactRecord | null;
  professionals: CaregiverProfessionalRecord[];
}

/** Referral organisations first, then by name. */
export function referralOrder(list: readonly CompanyMetadata[]): CompanyMetadata[] {
  const rank = (c: CompanyMetadata) => (c.organization_type === 'referral' ? 0 : 1);
  return [...list].sort((a, b) => rank(a) - rank(b) || a.name.localeCompare(b.name));
}

/** The organisations a referral can go to, loaded while `wanted` holds; a late answer is dropped. */
export function useReferralOrganisations(wanted: boolean, vaultPath: string | null) {
  const [organisations, setOrganisations] = useState<ReferralOrganisation[]>([]);
  const [loading, setLoading] = useState(false);
  useEffect(() => {
    setOrganisations([]);
    if (!wanted) return;
    let live = true;
    setLoading(true);
    (async () => {
      try {
        const list = referralOrder(await getAllCompanies(vaultPath));
        const out: ReferralOrganisation[] = [];
        for (const c of list) {
          try {
            const record = await getCompanyMetadata(c.name, vaultPath);
            if (record) out.push({ name: record.name ?? c.name, contact: record.contact, professionals: record.professionals ?? [] });
          } catch {
            /* an organisation that does not answer is left out */
          }
          if (!live) return;
        }
        if (live) setOrganisations(out);
      } catch (e) {
        logger.error('Failed to fetch caregiver organisations:', e);
      } finally {
        if (live) setLoading(false);
      }
    })();
    return () => {
      live = false;
      setLoading(false);
    };
  }, [wanted, vaultPath]);
  return { organisations, loading };
}
