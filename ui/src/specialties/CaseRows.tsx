// A case of a person as the vault sidebar shows it, between the to-do rows and
// the specialties: its line, its notes while open, and its menu.
import { Briefcase, ChevronDown, ChevronRight, MessageSquare, SquarePen, Trash2 } from 'lucide-react';
import type { MenuItem } from '../shared/menus';
import type { CaseDefinition } from './api';
import './specialties.css';

export interface CaseActions {
  onEdit: (patient: string, caseId: string) => void;
  onAskQuestion: (patient: string, caseId: string) => void;
  onDelete: (patient: string, caseId: string) => void;
}

/** The case row's menu: "Edit", "Ask Question", "Delete". */
export function caseMenuItems(patient: string, caseId: string, a: CaseActions): MenuItem[] {
  return [
    { label: 'Edit', icon: SquarePen, onClick: () => a.onEdit(patient, caseId) },
    { label: 'Ask Question', icon: MessageSquare, onClick: () => a.onAskQuestion(patient, caseId) },
    { label: 'Delete', icon: Trash2, variant: 'danger', onClick: () => a.onDelete(patient, caseId) },
  ];
}

/** The row's chevron, icon and label. */
export function CaseRowLine({ item, open }: { item: CaseDefinition; open: boolean }) {
  return (
    <>
      <span className="vi-chevron" aria-hidden>
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
      </span>
      <Briefcase size={14} aria-hidden />
      <span className="vi-label">{item.label}</span>
    </>
  );
}

/** The notes of an open case below its line, as plain text, never markup. */
export function CaseNotes({ item, open }: { item: CaseDefinition; open: boolean }) {
  return open && item.notes ? <p className="sv-case-notes">{item.notes}</p> : null;
}
