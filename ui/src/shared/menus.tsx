import { useRef, useState, type ComponentType, type KeyboardEvent, type ReactNode } from 'react';
import {
  CircleCheckBig,
  Ellipsis,
  FileText,
  FolderOpen,
  History,
  Link2,
  Mail,
  MessageSquare,
  MoveRight,
  Network,
  Plus,
  RotateCcw,
  SquarePen,
  Trash2,
} from 'lucide-react';
import { useLayer } from './focusTrap';
import { useOutsideMouseDown } from './useOutsideMouseDown';

export interface MenuAction {
  separator?: false;
  label: string;
  icon?: ComponentType<{ size?: number }>;
  onClick: () => void;
  disabled?: boolean;
  variant?: 'danger';
}
export interface MenuSeparator {
  separator: true;
  label?: string;
}
export type MenuItem = MenuAction | MenuSeparator;

export interface DropdownMenuProps {
  items: MenuItem[];
  trigger?: ReactNode;
  align?: 'right' | 'left';
  className?: string;
}

export function DropdownMenu({ items, trigger, align = 'right', className = '' }: DropdownMenuProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const triggerControl = () => root.current?.querySelector<HTMLElement>('.dropdown-trigger button, .dropdown-trigger [tabindex]') ?? null;
  /** Closes the menu with the focus back on its trigger. */
  const dismiss = () => {
    triggerControl()?.focus();
    setOpen(false);
  };

  useOutsideMouseDown(root, open, () => setOpen(false));
  // A layer of its own while open: Escape closes it (and no dialog beneath it); Tab and the arrows go round its items.
  useLayer(menu, open, { onEscape: dismiss });

  const moveFocus = (e: KeyboardEvent<HTMLDivElement>) => {
    const entries = [...(menu.current?.querySelectorAll<HTMLElement>('[role="menuitem"]:not([disabled])') ?? [])];
    if (entries.length === 0) return;
    const at = entries.indexOf(document.activeElement as HTMLElement);
    const next = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: entries.length - 1 }[e.key];
    if (next === undefined) return;
    e.preventDefault();
    entries[(next + entries.length) % entries.length].focus();
  };

  return (
    <div ref={root} className={`dropdown ${className}`.trim()}>
      <div
        className="dropdown-trigger"
        role="presentation"
        onClick={(e) => {
          e.stopPropagation();
          setOpen((o) => !o);
        }}
      >
        {trigger ?? (
          <button type="button" className="icon-plain" aria-label="Actions" aria-haspopup="menu" aria-expanded={open}>
            <Ellipsis size={16} aria-hidden />
          </button>
        )}
      </div>
      {open && (
        <div ref={menu} role="menu" tabIndex={-1} className={`dropdown-menu align-${align}`} onKeyDown={moveFocus}>
          {items.map((item, i) =>
            item.separator ? (
              <div key={i} className="menu-separator" role="separator">
                {item.label && <span className="menu-separator-label">{item.label}</span>}
              </div>
            ) : (
              <button
                key={i}
                type="button"
                role="menuitem"
                className={`menu-item${item.variant === 'danger' ? ' is-danger' : ''}`}
                disabled={item.disabled}
                onClick={(e) => {
                  e.stopPropagation();
                  // The trigger takes the focus back first, so that a dialog the item opens returns it there.
                  dismiss();
                  item.onClick();
                }}
              >
                {item.icon && <item.icon size={15} />}
                <span>{item.label}</span>
              </button>
            ),
          )}
        </div>
      )}
    </div>
  );
}

export type ActionMenuType = 'patient' | 'specialty' | 'sick_leave' | 'report' | 'company';

type Handler = () => void;
export interface ActionMenuProps {
  type: ActionMenuType;
  className?: string;
  onEdit?: Handler;
  onAskQuestion?: Handler;
  onAddSpecialty?: Handler;
  onCreateCase?: Handler;
  onNewEpisode?: Handler;
  onNewConsultation?: Handler;
  onAddCorrespondence?: Handler;
  onAddMedicalHistory?: Handler;
  onManageReferences?: Handler;
  onMove?: Handler;
  onCloseEpisode?: Handler;
  onReopenEpisode?: Handler;
  onExport?: Handler;
  onGenerateLetter?: Handler;
  onGenerateUWV?: Handler;
  onLinkToCase?: Handler;
  onRename?: Handler;
  onOpenFolder?: Handler;
  onDelete?: Handler;
}

export function actionMenuItems(p: ActionMenuProps): MenuItem[] {
  const items: MenuItem[] = [];
  const add = (handler: Handler | undefined, label: string, icon: MenuAction['icon'], extra: Partial<MenuAction> = {}) => {
    if (handler) items.push({ label, icon, onClick: handler, ...extra });
  };
  add(p.onEdit, 'Edit', SquarePen);
  add(p.onAskQuestion, 'Ask Question', MessageSquare);
  switch (p.type) {
    case 'patient':
      add(p.onAddSpecialty, 'Add Domain', Plus);
      add(p.onCreateCase, 'New Case', Link2);
      break;
    case 'specialty':
      add(p.onNewEpisode, 'New Episode', Plus);
      add(p.onCreateCase, 'New Case', Link2);
      break;
    case 'sick_leave':
      add(p.onNewConsultation, 'New Session', Plus);
      add(p.onAddCorrespondence, 'Add Clinical Correspondence', Mail);
      add(p.onAddMedicalHistory, 'Add Medical History', History);
      add(p.onManageReferences, 'Linked Episodes', Network);
      add(p.onMove, 'Move to…', MoveRight);
      add(p.onCloseEpisode, 'Close Episode', CircleCheckBig);
      add(p.onReopenEpisode, 'Reopen Episode', RotateCcw);
      add(p.onExport, 'Export PDF', FileText);
      add(p.onGenerateLetter, 'Generate Letter', FileText, { disabled: true });
      add(p.onGenerateUWV, 'Generate UWV Form', FileText, { disabled: true });
      if (p.onLinkToCase) {
        items.push({ separator: true, label: 'Advanced' });
        add(p.onLinkToCase, 'Link to Case', Link2);
      }
      break;
    case 'report':
      add(p.onRename, 'Rename', SquarePen);
      add(p.onMove, 'Move to…', MoveRight);
      add(p.onExport, 'Export PDF', FileText);
      break;
    case 'company':
      add(p.onExport, 'Export Data', FileText, { disabled: true });
      break;
  }
  add(p.onOpenFolder, 'Go to Folder', FolderOpen);
  add(p.onDelete, 'Delete', Trash2, { variant: 'danger' });
  return items;
}

export function ActionMenu(props: ActionMenuProps) {
  const items = actionMenuItems(props);
  if (items.length === 0) return null;
  return <DropdownMenu items={items} className={props.className} />;
}
