// The organisations of the sidebar's Companies tab in their three groups, each with its departments.
import { useState } from 'react';
import { Building2, ChevronDown, ChevronRight, Folder, Plus } from 'lucide-react';
import { ActionMenu } from '../shared/menus';
import { KIND_TEXTS } from './form';
import type { GroupedCompanies } from './groups';
import { ORGANIZATION_TYPES, type DepartmentNode, type OrganizationType } from './types';

export interface CompanyGroupListProps {
  groupedCompanies: GroupedCompanies;
  expandedSections: ReadonlySet<OrganizationType>;
  onToggleSection: (kind: OrganizationType) => void;
  patientCountByCompany: Readonly<Record<string, number>>;
  /** With a name, or the empty text for a new organisation. */
  onOpenCompanyDetail: (company: string) => void;
  hasSearchQuery: boolean;
  onAskQuestionCompany: (company: string) => void;
  onAskQuestionDepartment: (company: string, department: string) => void;
}

const toggled = (set: ReadonlySet<string>, key: string) => {
  const next = new Set(set);
  if (!next.delete(key)) next.add(key);
  return next;
};

function Toggle({ open, name, onClick }: { open: boolean; name: string; onClick: () => void }) {
  return (
    <button type="button" className="icon-plain co-tree-toggle" aria-expanded={open} aria-label={`${open ? 'Collapse' : 'Expand'} ${name}`} onClick={onClick}>
      {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
    </button>
  );
}

export function CompanyGroupList({
  groupedCompanies,
  expandedSections,
  onToggleSection,
  patientCountByCompany,
  onOpenCompanyDetail,
  hasSearchQuery,
  onAskQuestionCompany,
  onAskQuestionDepartment,
}: CompanyGroupListProps) {
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const flip = (key: string) => setOpen((s) => toggled(s, key));

  if (ORGANIZATION_TYPES.every((k) => groupedCompanies[k].length === 0)) {
    return hasSearchQuery ? (
      <div className="vi-empty">
        <p className="vi-empty-title">No companies found</p>
        <p className="vi-empty-text">Try a different search term.</p>
      </div>
    ) : (
      <div className="vi-empty">
        <p className="vi-empty-title">No companies yet</p>
        <p className="vi-empty-text">Companies will appear here once you save reports.</p>
        <div className="vi-empty-actions">
          <button type="button" className="btn btn-primary btn-small" onClick={() => onOpenCompanyDetail('')}>
            <Plus size={14} aria-hidden /> Add Company
          </button>
        </div>
      </div>
    );
  }

  // `path` names the department as persons' links do: its names from the top, joined by "/".
  const departments = (company: string, nodes: DepartmentNode[], parent: string, parentPath = '') => (
    <ul className="co-tree-list">
      {nodes.map((d, i) => {
        const key = `${parent}/${i}`;
        const path = parentPath ? `${parentPath}/${d.name}` : d.name;
        const isOpen = open.has(key);
        const hasChildren = (d.children ?? []).length > 0;
        return (
          <li key={key}>
            <div className="co-tree-row co-tree-dept">
              {hasChildren ? <Toggle open={isOpen} name={d.name} onClick={() => flip(key)} /> : <span className="co-tree-toggle" aria-hidden />}
              <Folder size={13} aria-hidden className="co-tree-icon" />
              <span className="co-tree-label">{d.name}</span>
              <span className="co-tree-menu">
                <ActionMenu type="company" onAskQuestion={() => onAskQuestionDepartment(company, path)} />
              </span>
            </div>
            {hasChildren && isOpen && departments(company, d.children, key, path)}
          </li>
        );
      })}
    </ul>
  );

  return (
    <div className="co-groups">
      {ORGANIZATION_TYPES.filter((k) => groupedCompanies[k].length > 0).map((kind) => {
        const list = groupedCompanies[kind];
        const sectionOpen = expandedSections.has(kind);
        const heading = KIND_TEXTS[kind].group;
        return (
          <section key={kind} className="co-group" aria-label={heading}>
            <h3 className="co-group-head">
              <button type="button" className="co-group-toggle" aria-expanded={sectionOpen} onClick={() => onToggleSection(kind)}>
                {sectionOpen ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                <span className="co-group-name">{heading}</span>
                <span className="co-group-count">{list.length}</span>
              </button>
            </h3>
            {sectionOpen && (
              <ul className="co-tree-list">
                {list.map((c) => {
                  const key = `${kind}:${c.name}`;
                  const isOpen = open.has(key);
                  const depts = c.departments ?? [];
                  const count = patientCountByCompany[c.name] ?? 0;
                  return (
                    <li key={key}>
                      <div className="co-tree-row co-tree-company">
                        {depts.length > 0 ? <Toggle open={isOpen} name={c.name} onClick={() => flip(key)} /> : <span className="co-tree-toggle" aria-hidden />}
                        <Building2 size={14} aria-hidden className="co-tree-icon" />
                        <button type="button" className="co-tree-label co-tree-open" title={c.name} onClick={() => onOpenCompanyDetail(c.name)}>
                          {c.name}
                        </button>
                        {count > 0 && (
                          <span className="co-tree-count" title={count === 1 ? '1 person' : `${count} persons`}>
                            {count}
                          </span>
                        )}
                        <span className="co-tree-menu">
                          <ActionMenu
                            type="company"
                            onEdit={() => onOpenCompanyDetail(c.name)}
                            onAskQuestion={() => onAskQuestionCompany(c.name)}
                          />
                        </span>
                      </div>
                      {isOpen && departments(c.name, depts, key)}
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        );
      })}
    </div>
  );
}
