// A person's case rows in the vault sidebar, between the to-do rows and the specialties.
import { Briefcase, ChevronDown, ChevronRight, MessageSquare, SquarePen, Trash2 } from 'lucide-react';
import { DropdownMenu, type MenuItem } from '../shared/menus';
import type { CaseDefinition } from './api';
import { caseRowKey } from './rules';
import './specialties.css';

export interface CaseRowsProps {
  patient: string;
  cases: CaseDefinition[] | undefined;
  expanded: ReadonlySet<string>;
  onToggle: (key: string) => void;
  onEdit: (patient: string, caseId: string) => void;
  onAskQuestion?: (patient: string, caseId: string) => void;
  onDelete: (patient: string, caseId: string) => void;
}

export function CaseRows({ patient, cases, expanded, onToggle, onEdit, onAskQuestion, onDelete }: CaseRowsProps) {
  if (!cases || cases.length === 0) return null;
  return (
    <>
      {cases.map((c) => {
        const key = caseRowKey(patient, c.id);
        const open = expanded.has(key);
        const items: MenuItem[] = [{ label: 'Edit', icon: SquarePen, onClick: () => onEdit(patient, c.id) }];
        if (onAskQuestion) items.push({ label: 'Ask Question', icon: MessageSquare, onClick: () => onAskQuestion(patient, c.id) });
        items.push({ label: 'Delete', icon: Trash2, variant: 'danger', onClick: () => onDelete(patient, c.id) });
        return (
          <div key={c.id} className="sv-case" data-case-id={c.id}>
            <div className="sv-case-row">
              <button type="button" className="sv-case-toggle" aria-expanded={open} onClick={() => onToggle(key)}>
                {open ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                <Briefcase size={14} aria-hidden />
                <span className="sv-case-label">{c.label}</span>
              </button>
              <DropdownMenu items={items} className="sv-hover-menu" />
            </div>
            {open && c.notes && <p className="sv-case-notes">{c.notes}</p>}
          </div>
        );
      })}
    </>
  );
}
