// The body of the sidebar's Companies tab: loads the organisations and hands them, grouped, to the list.
import { useCallback, useEffect, useMemo, useState } from 'react';
import type { VaultIndex } from '../vault/types';
import { getAllCompanies } from './api';
import { CompanyGroupList } from './CompanyGroupList';
import { groupCompanies, patientCountByCompany } from './groups';
import { ORGANIZATION_TYPES, type CompanyMetadata, type OrganizationType } from './types';
import './companies.css';

export interface CompaniesTabProps {
  vaultPath: string | null;
  searchQuery: string;
  /** The whole vault index: the person counts come from it, and its refresh reloads the list. */
  vaultIndex: VaultIndex;
  /** Changes when the sidebar's refresh button asks for a reload. */
  reloadKey: number;
  onOpenCompanyDetail: (company: string) => void;
  onAskQuestionCompany: (company: string) => void;
  onAskQuestionDepartment: (company: string, department: string) => void;
}

export function CompaniesTab({ vaultPath, searchQuery, vaultIndex, reloadKey, ...handlers }: CompaniesTabProps) {
  const [companies, setCompanies] = useState<CompanyMetadata[]>([]);
  const [expanded, setExpanded] = useState<ReadonlySet<OrganizationType>>(() => new Set(ORGANIZATION_TYPES));

  useEffect(() => {
    let live = true;
    getAllCompanies(vaultPath).then(
      (list) => live && setCompanies(list),
      () => live && setCompanies([]),
    );
    return () => {
      live = false;
    };
    // The index is refreshed after every change of the vault, an organisation's save included.
  }, [vaultPath, reloadKey, vaultIndex]);

  const grouped = useMemo(() => groupCompanies(companies, searchQuery), [companies, searchQuery]);
  const counts = useMemo(() => patientCountByCompany(vaultIndex), [vaultIndex]);
  const onToggleSection = useCallback(
    (kind: OrganizationType) =>
      setExpanded((s) => {
        const next = new Set(s);
        if (!next.delete(kind)) next.add(kind);
        return next;
      }),
    [],
  );

  return (
    <div className="vi-tree co-tab">
      <CompanyGroupList
        groupedCompanies={grouped}
        expandedSections={expanded}
        onToggleSection={onToggleSection}
        patientCountByCompany={counts}
        hasSearchQuery={searchQuery.trim() !== ''}
        {...handlers}
      />
    </div>
  );
}
