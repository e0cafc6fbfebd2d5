// The vault sidebar: the people of the vault as a tree, with search. Every action goes to a callback of
// the root; an entry whose callback is not given is not shown.
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from 'react';
import {
  Building2, ChevronDown, ClipboardPaste, ListTodo, ChevronRight, ChevronsDownUp, Ellipsis, FileAudio, FileText, Filter, FolderOpen, Folder, IdCard, Plus, RefreshCw, Search, User, UserPlus, Users, UserX, X,
} from 'lucide-react';
import { CompaniesTab } from '../companies/CompaniesTab';
import { MemoryReviewList } from '../memory/MemoryReviewList';
import { actionMenuItems, DropdownMenu, type ActionMenuProps } from '../shared/menus';
import { caseMenuItems, CaseNotes, CaseRowLine } from '../specialties/CaseRows';
import { caseRowKey } from '../specialties/rules';
import type { EpisodeRef } from '../specialties/targets';
import type { QuestionItem } from '../dossier/targets';
import { correspondenceFrom, episodeFolderLabel, personName, plural, reportFileLabel, sessionLabel } from '../vault/labels';
import { episodeKey, specialtyKey } from '../vault/search';
import { InProgressList, type InProgressListProps } from '../vault/InProgressList';
import { treeRows, type TreeRow } from '../vault/tree';
import type { CurrentReport, VaultIndex } from '../vault/types';
import { openEpisodes, useEpisodeReportMeta, type EpisodeMeta } from '../vault/useEpisodeReportMeta';
import { useRowWindow } from '../vault/useRowWindow';
import '../vault/vault.css';

export type FilterMode = 'off' | 'todos' | 'referrals';
type Counts = Readonly<Record<string, number>>;

export interface VaultIndexSidebarProps {
  filteredVaultIndex: VaultIndex;
  searchQuery: string;
  setSearchQuery: (q: string) => void;
  expandedPersons: ReadonlySet<string>;
  expandedSpecialties: ReadonlySet<string>;
  expandedEpisodes: ReadonlySet<string>;
  expandedCases: ReadonlySet<string>;
  togglePerson: (key: string) => void;
  toggleSpecialty: (key: string) => void;
  toggleEpisode: (key: string) => void;
  toggleCase: (key: string) => void;
  collapseAll: () => void;
  currentReport: CurrentReport | null;
  vaultPath: string | null;
  /** Open to-dos and referrals per person, counts above zero only; the filter shows once they are given. */
  todoCounts?: Counts;
  referralCounts?: Counts;
  onRefresh: () => void;
  onSelectVaultFolder: () => void;
  onOpenSpecialty: (patient: string, specialty: string) => void;
  onOpenConsultation: (ref: EpisodeRef, consultation: string) => void;
  onOpenReport: (ref: EpisodeRef, filename: string) => void;
  onAddSpecialty: (patient: string) => void;
  onCreateCase: (patient: string) => void;
  onNewConsultation: (ref: EpisodeRef) => void;
  onLinkToCase: (ref: EpisodeRef) => void;
  onOpenFolder: (ref: EpisodeRef) => void;
  onCreatePerson: () => void;
  onOpenPersonDetail: (patient: string) => void;
  onOpenPersonOverview: (patient: string) => void;
  onEditCase: (patient: string, caseId: string) => void;
  onDeleteCase: (patient: string, caseId: string) => void;
  onAskCaseQuestion: (patient: string, caseId: string) => void;
  /** "Ask Question" on a person, domain, episode or report row. */
  onAskQuestion: (item: QuestionItem) => void;
  /** The whole index, for the Companies tab's person counts; the filtered one when not given. */
  vaultIndex?: VaultIndex;
  /** Opens the organisation dialog on a name, or on the empty text to create one. */
  onOpenCompanyDetail: (company: string) => void;
  onAskQuestionCompany: (company: string) => void;
  onAskQuestionDepartment: (company: string, department: string) => void;
  onDeletePerson: (patient: string) => void;
  onNewEpisode: (patient: string, specialty: string) => void;
  onEditEpisode: (ref: EpisodeRef) => void;
  onAddCorrespondence: (ref: EpisodeRef) => void;
  onAddMedicalHistory: (ref: EpisodeRef) => void;
  onManageReferences: (ref: EpisodeRef) => void;
  onMoveEpisode: (ref: EpisodeRef) => void;
  onCloseEpisode: (ref: EpisodeRef) => void;
  onReopenEpisode: (ref: EpisodeRef) => void;
  onDeleteEpisode: (ref: EpisodeRef) => void;
  onRenameReport: (ref: EpisodeRef, filename: string) => void;
  onMoveReport: (ref: EpisodeRef, filename: string) => void;
  onDeleteReport: (ref: EpisodeRef, filename: string) => void;
  // workspace: fill the consultation form from a person or an episode.
  onFillFromPerson: (patient: string) => void;
  onFillFromEpisode: (ref: EpisodeRef) => void;
  /** Transcribes a recording of the vault into the consultation form. */
  onTranscribeRecording: (person: string, specialty: string, episode: string, filename: string) => void;
  onOpenTodoFile: (patient: string) => void;
  onSelectMemoryProposal: (patient: string) => void;
  /** Changed by the root to load the memory list again. */
  memoryReloadKey?: number;
  /** The reports in progress above the tree. */
  inProgress: Omit<InProgressListProps, 'vaultPath'>;
}

type SidebarTab = 'patients' | 'companies';

type Handlers = Omit<VaultIndexSidebarProps, 'inProgress' | 'vaultIndex' | 'onOpenCompanyDetail' | 'onAskQuestionCompany' | 'onAskQuestionDepartment' | 'filteredVaultIndex' | 'searchQuery' | 'setSearchQuery' | 'expandedPersons' | 'expandedSpecialties' | 'expandedEpisodes' | 'todoCounts' | 'referralCounts' | 'currentReport' | 'collapseAll' | 'onRefresh' | 'onSelectVaultFolder'> & {
  togglePrivate: () => void;
  measure: (key: string, el: HTMLElement | null) => void;
};

const FILTER_TITLES: Record<FilterMode, string> = {
  off: 'Filter: people with open todos (click again for referrals)',
  todos: 'Showing people with open todos — click for referrals',
  referrals: 'Showing people with open referrals — click to show all',
};
const NEXT_FILTER: Record<FilterMode, FilterMode> = { off: 'todos', todos: 'referrals', referrals: 'off' };

const refOf = (r: { person: string; specialty: string; episode: string }): EpisodeRef => ({ patient: r.person, specialty: r.specialty, episode: r.episode });

/** What Enter or a click does on a row; null for rows that only show. */
function rowAction(row: TreeRow, h: Handlers): (() => void) | null {
  switch (row.kind) {
    case 'privateGroup':
      return h.togglePrivate;
    case 'person':
      return () => h.togglePerson(row.person);
    case 'specialty':
      return () => {
        h.toggleSpecialty(specialtyKey(row.person, row.specialty));
        h.onOpenSpecialty(row.person, row.specialty);
      };
    case 'episode':
      return () => h.toggleEpisode(episodeKey(row.person, row.specialty, row.episode));
    case 'session':
      return () => h.onOpenConsultation(refOf(row), row.consultation);
    case 'report':
      return () => h.onOpenReport(refOf(row), row.filename);
    case 'recording':
      return () => h.onTranscribeRecording(row.person, row.specialty, row.episode, row.filename);
    case 'case':
      return () => h.toggleCase(caseRowKey(row.person, row.item.id));
    case 'todoFile':
      return () => h.onOpenTodoFile(row.person);
  }
}

/** The handler bound to this row's item. */
function bind<A extends unknown[]>(f: (...a: A) => void, ...args: A): () => void {
  return () => f(...args);
}

function rowMenu(row: TreeRow, h: Handlers): ActionMenuProps | null {
  switch (row.kind) {
    // "Edit", "Ask Question" and "Delete" join with the person dialog, the questions and the delete command.
    case 'person':
      return {
        type: 'patient',
        onEdit: bind(h.onOpenPersonDetail, row.person),
        onAddSpecialty: bind(h.onAddSpecialty, row.person),
        onCreateCase: bind(h.onCreateCase, row.person),
        onDelete: bind(h.onDeletePerson, row.person),
      };
    case 'specialty':
      return {
        type: 'specialty',
        onNewEpisode: bind(h.onNewEpisode, row.person, row.specialty),
        onCreateCase: bind(h.onCreateCase, row.person),
      };
    case 'report': {
      const ref = refOf(row);
      return {
        type: 'report',
        onEdit: bind(h.onOpenReport, ref, row.filename),
        onRename: bind(h.onRenameReport, ref, row.filename),
        onMove: bind(h.onMoveReport, ref, row.filename),
        onDelete: bind(h.onDeleteReport, ref, row.filename),
      };
    }
    case 'episode': {
      const ref = refOf(row);
      return {
        type: 'sick_leave',
        onEdit: bind(h.onEditEpisode, ref),
        onNewConsultation: bind(h.onNewConsultation, ref),
        onAddCorrespondence: bind(h.onAddCorrespondence, ref),
        onAddMedicalHistory: bind(h.onAddMedicalHistory, ref),
        onManageReferences: bind(h.onManageReferences, ref),
        onMove: bind(h.onMoveEpisode, ref),
        onCloseEpisode: row.closed ? undefined : bind(h.onCloseEpisode, ref),
        onReopenEpisode: row.closed ? bind(h.onReopenEpisode, ref) : undefined,
        onDelete: bind(h.onDeleteEpisode, ref),
        onLinkToCase: bind(h.onLinkToCase, ref),
        onOpenFolder: bind(h.onOpenFolder, ref),
      };
    }
    default:
      return null;
  }
}

/** The row's menu with "Ask Question" on the item the row shows. */
function withQuestion(menu: ActionMenuProps | null, row: TreeRow, ask: Handlers['onAskQuestion']): ActionMenuProps | null {
  if (!menu) return menu;
  let item: QuestionItem | null = null;
  if (row.kind === 'person') item = { kind: 'person', patient: row.person };
  else if (row.kind === 'specialty') item = { kind: 'specialty', patient: row.person, specialty: row.specialty };
  else if (row.kind === 'episode') item = { kind: 'episode', patient: row.person, specialty: row.specialty, episode: row.episode };
  else if (row.kind === 'report') item = { kind: 'report', patient: row.person, specialty: row.specialty, episode: row.episode, filename: row.filename };
  const chosen = item;
  return chosen ? { ...menu, onAskQuestion: () => ask(chosen) } : menu;
}

function MenuTrigger({ active }: { active: boolean }) {
  return (
    <button type="button" className="icon-plain" aria-label="Actions" aria-haspopup="menu" tabIndex={active ? 0 : -1}>
      <Ellipsis size={16} aria-hidden />
    </button>
  );
}

function RowMenu({ menu, active }: { menu: ActionMenuProps; active: boolean }) {
  const items = actionMenuItems(menu);
  if (items.length === 0) return null;
  return <DropdownMenu items={items} trigger={<MenuTrigger active={active} />} className="vi-menu" />;
}

interface RowProps {
  row: TreeRow;
  h: Handlers;
  active: boolean;
  selected: boolean;
  correspondence: string | null;
  todo: number;
  referral: number;
}

const TreeItem = memo(function TreeItem({ row, h, active, selected, correspondence, todo, referral }: RowProps) {
  const action = rowAction(row, h);
  const menu = withQuestion(rowMenu(row, h), row, h.onAskQuestion);
  const expandable = row.kind === 'privateGroup' || row.kind === 'person' || row.kind === 'specialty' || row.kind === 'episode' || row.kind === 'case';
  const open = expandable && 'open' in row ? row.open : undefined;
  let icon: ReactNode = null;
  let label = '';
  let title: string | undefined;
  const badges: ReactNode[] = [];
  switch (row.kind) {
    case 'privateGroup':
      icon = <UserX size={14} aria-hidden />;
      label = `Private sessions · ${row.count}`;
      title = 'Anonymous sessions — match the date/time to your calendar';
      break;
    case 'person':
      icon = <User size={14} aria-hidden />;
      label = personName(row.person);
      title = row.person;
      if (row.company) badges.push(<span aria-hidden key="co" className="vi-badge" title={row.company} data-count={row.company} />);
      if (todo > 0) badges.push(<span aria-hidden key="td" className="vi-badge vi-badge-amber" title={plural(todo, 'open todo')} data-count={todo} />);
      if (referral > 0) badges.push(<span aria-hidden key="rf" className="vi-badge vi-badge-emerald" title={plural(referral, 'open referral')} data-count={referral} />);
      break;
    case 'specialty':
      icon = <Folder size={14} aria-hidden />;
      label = row.specialty;
      if (row.count > 0) badges.push(<span aria-hidden key="n" className="vi-count" data-count={row.count} />);
      break;
    case 'episode':
      icon = <Folder size={14} aria-hidden />;
      label = episodeFolderLabel(row.episode);
      title = row.closed ? `${row.episode} (closed)` : row.episode;
      if (row.count > 0) badges.push(<span aria-hidden key="n" className="vi-count" data-count={row.count} />);
      break;
    case 'session': {
      const s = sessionLabel(row.consultation, row.files);
      icon = <FolderOpen size={14} aria-hidden />;
      label = s.name;
      badges.push(<span aria-hidden key="n" className="vi-count" data-count={s.count} />);
      break;
    }
    case 'report':
      icon = <FileText size={14} aria-hidden />;
      label = reportFileLabel(row.filename);
      title = row.filename;
      if (correspondence) {
        badges.push(
          <span
            aria-hidden
            key="cc"
            className="vi-badge vi-badge-blue"
            title={`Clinical correspondence from ${correspondence}`}
            data-count={`From: ${correspondence}`}
          />,
        );
      }
      break;
    case 'recording':
      icon = <FileAudio size={14} aria-hidden />;
      label = row.filename;
      break;
    case 'case':
      label = row.item.label;
      break;
    case 'todoFile':
      icon = <ListTodo size={14} aria-hidden />;
      label = row.entry === 'todo' ? 'todo.md' : 'Referrals';
      if (row.count > 0) badges.push(<span aria-hidden key="n" className="vi-count" data-count={`${row.count} open`} />);
      break;
  }
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
    e.preventDefault();
    action?.();
  };
  const hasActions = menu !== null || row.kind === 'person' || row.kind === 'episode' || row.kind === 'case';
  const cls = `vi-row vi-${row.kind}${selected ? ' is-selected' : ''}${action ? ' is-action' : ''}${row.kind === 'episode' && row.closed ? ' is-closed' : ''}`;
  return (
    <div
      role="treeitem"
      data-key={row.key}
      aria-level={row.level}
      aria-description={badges.length > 0 ? describe(row, todo, referral, correspondence) : undefined}
      aria-expanded={open}
      aria-selected={selected}
      aria-label={label}
      tabIndex={active ? 0 : -1}
      className={cls}
      ref={row.kind === 'case' ? (el) => h.measure(row.key, el) : undefined}
      data-case-id={row.kind === 'case' ? row.item.id : undefined}
      style={{ paddingLeft: `${(row.level - 1) * 0.65 + 0.25}rem` }}
      title={title}
      onClick={action ?? undefined}
      onKeyDown={onKeyDown}
    >
      {row.kind === 'case' ? (
        <CaseRowLine item={row.item} open={row.open} />
      ) : (
        <>
          <span className="vi-chevron" aria-hidden>
            {expandable ? open ? <ChevronDown size={14} /> : <ChevronRight size={14} /> : null}
          </span>
          {icon}
          <span className="vi-label">{label}</span>
        </>
      )}
      {badges}
      {hasActions && (
        // Drawn over the row's end while it is hovered or focused, so they never take the name's room.
        <span className="vi-row-actions" role="presentation" onClick={(e) => e.stopPropagation()}>
          {row.kind === 'person' && (
            <button
              type="button"
              className="icon-plain"
              title="Person overview"
              aria-label="Person overview"
              tabIndex={active ? 0 : -1}
              onClick={() => h.onOpenPersonOverview(row.person)}
            >
              <IdCard size={16} aria-hidden />
            </button>
          )}
          {menu && <RowMenu menu={menu} active={active} />}
          {row.kind === 'case' && (
            <DropdownMenu
              items={caseMenuItems(row.person, row.item.id, { onEdit: h.onEditCase, onAskQuestion: h.onAskCaseQuestion, onDelete: h.onDeleteCase })}
              trigger={<MenuTrigger active={active} />}
              className="vi-menu"
            />
          )}
          {(row.kind === 'person' || row.kind === 'episode') && (
            <button
              type="button"
              className="icon-plain"
              title={row.kind === 'person' ? 'Fill form with person data' : 'Fill form with episode data'}
              aria-label={row.kind === 'person' ? 'Fill form with person data' : 'Fill form with episode data'}
              tabIndex={active ? 0 : -1}
              onClick={() => (row.kind === 'person' ? h.onFillFromPerson(row.person) : h.onFillFromEpisode(refOf(row)))}
            >
              <ClipboardPaste size={16} aria-hidden />
            </button>
          )}
        </span>
      )}
      {row.kind === 'case' && <CaseNotes item={row.item} open={row.open} />}
    </div>
  );
}, sameRow);

/** What a row's badges say, for a screen reader: the name stays the label alone. */
function describe(row: TreeRow, todo: number, referral: number, correspondence: string | null): string {
  const parts: string[] = [];
  if (row.kind === 'person') {
    if (row.company) parts.push(row.company);
    if (todo > 0) parts.push(plural(todo, 'open todo'));
    if (referral > 0) parts.push(plural(referral, 'open referral'));
  } else if (row.kind === 'specialty') {
    parts.push(plural(row.count, 'episode'));
  } else if (row.kind === 'episode') {
    parts.push(plural(row.count, 'item'));
  } else if (row.kind === 'session') {
    parts.push(sessionLabel(row.consultation, row.files).count);
  } else if (row.kind === 'report' && correspondence) {
    parts.push(`Clinical correspondence from ${correspondence}`);
  }
  return parts.join(', ');
}

// Rows are rebuilt on every change of the tree; one whose fields are unchanged keeps its DOM untouched.
function sameRow(a: RowProps, b: RowProps): boolean {
  if (a.h !== b.h || a.active !== b.active || a.selected !== b.selected || a.correspondence !== b.correspondence || a.todo !== b.todo || a.referral !== b.referral)
    return false;
  const ra = a.row as unknown as Record<string, unknown>;
  const rb = b.row as unknown as Record<string, unknown>;
  const keys = Object.keys(ra);
  return keys.length === Object.keys(rb).length && keys.every((k) => ra[k] === rb[k]);
}

function rowSelected(row: TreeRow, r: CurrentReport | null): boolean {
  if (!r || row.kind === 'privateGroup' || row.kind === 'case') return false;
  if (row.person !== r.patient) return false;
  if (row.kind === 'person') return true;
  if (row.kind === 'todoFile') return row.entry === 'todo' && r.filename === 'todo.md' && r.episode === '';
  if (row.specialty !== r.specialty) return false;
  if (row.kind === 'specialty') return true;
  if (row.episode !== r.episode) return false;
  if (row.kind === 'episode') return true;
  return row.kind === 'report' && row.filename === r.filename;
}

function correspondenceOf(row: TreeRow, meta: EpisodeMeta): string | null {
  if (row.kind !== 'report') return null;
  return correspondenceFrom(meta.get(`e:${episodeKey(row.person, row.specialty, row.episode)}`)?.get(row.filename));
}

export function VaultIndexSidebar(props: VaultIndexSidebarProps) {
  const { filteredVaultIndex, searchQuery, setSearchQuery, expandedPersons, expandedSpecialties, expandedEpisodes, todoCounts, referralCounts, currentReport } = props;
  const [filter, setFilter] = useState<FilterMode>('off');
  const [tab, setTab] = useState<SidebarTab>('patients');
  const [companiesReload, setCompaniesReload] = useState(0);
  const onCompanies = tab === 'companies';
  const refresh = () => {
    props.onRefresh();
    if (onCompanies) setCompaniesReload((n) => n + 1);
  };
  const [privateOpen, setPrivateOpen] = useState(true);
  const [activeKey, setActiveKey] = useState<string | null>(null);
  const tree = useRef<HTMLDivElement>(null);
  const counted = todoCounts !== undefined && referralCounts !== undefined;

  const shown = useMemo(() => {
    if (!counted || filter === 'off') return undefined;
    const counts = filter === 'todos' ? todoCounts! : referralCounts!;
    return (person: string) => (counts[person] ?? 0) > 0;
  }, [counted, filter, todoCounts, referralCounts]);

  const todoRows = counted ? { todo: todoCounts!, referral: referralCounts! } : undefined;
  const rows = useMemo(
    () => treeRows(filteredVaultIndex, { persons: expandedPersons, specialties: expandedSpecialties, episodes: expandedEpisodes, cases: props.expandedCases }, privateOpen, shown, todoRows),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [filteredVaultIndex, expandedPersons, expandedSpecialties, expandedEpisodes, props.expandedCases, privateOpen, shown, todoCounts, referralCounts],
  );
  const episodes = useMemo(() => openEpisodes(rows), [rows]);
  const meta = useEpisodeReportMeta(episodes, props.vaultPath);

  const togglePrivate = useCallback(() => setPrivateOpen((o) => !o), []);
  const win = useRowWindow(rows, tree);
  const measure = win.measure;
  const h: Handlers = useMemo(
    () => ({ ...props, togglePrivate, measure }),
    // Rows re-render when a handler or a set they read changes, not on every keystroke.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [props.togglePerson, props.toggleSpecialty, props.toggleEpisode, props.toggleCase, props.expandedCases, props.vaultPath,
      props.onOpenSpecialty, props.onOpenConsultation, props.onOpenReport, props.onAddSpecialty, props.onCreateCase,
      props.onNewConsultation, props.onLinkToCase, props.onOpenFolder, props.onEditCase, props.onOpenPersonDetail, props.onOpenPersonOverview, props.onDeleteCase, props.onAskCaseQuestion, props.onAskQuestion, togglePrivate, measure,
      props.onDeletePerson, props.onNewEpisode, props.onEditEpisode, props.onAddCorrespondence, props.onAddMedicalHistory, props.onManageReferences,
      props.onMoveEpisode, props.onCloseEpisode, props.onReopenEpisode, props.onDeleteEpisode, props.onRenameReport, props.onMoveReport, props.onDeleteReport, props.onOpenTodoFile],
  );

  const items = rows;
  const drawn = rows.slice(win.start, win.end);
  // The one row Tab stops at: the active row while it is drawn, else the first drawn one.
  const tabKey = drawn.some((r) => r.key === activeKey) ? activeKey : (drawn[0]?.key ?? null);

  const pendingFocus = useRef<string | null>(null);
  const focusDrawn = (key: string) => {
    for (const el of tree.current?.querySelectorAll<HTMLElement>('[role="treeitem"]') ?? []) {
      if (el.dataset.key === key) {
        el.focus();
        return true;
      }
    }
    return false;
  };
  useLayoutEffect(() => {
    if (pendingFocus.current && focusDrawn(pendingFocus.current)) pendingFocus.current = null;
  });
  const focusRow = (key: string | undefined) => {
    if (!key) return;
    setActiveKey(key);
    win.reveal(rows.findIndex((r) => r.key === key));
    if (!focusDrawn(key)) pendingFocus.current = key;
  };
  const onTreeKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const el = e.target as HTMLElement;
    if (el.getAttribute('role') !== 'treeitem') return;
    const i = items.findIndex((r) => r.key === el.dataset.key);
    if (i < 0) return;
    const row = items[i];
    const open = 'open' in row ? row.open : undefined;
    let handled = true;
    switch (e.key) {
      case 'ArrowDown':
        focusRow(items[i + 1]?.key);
        break;
      case 'ArrowUp':
        focusRow(items[i - 1]?.key);
        break;
      case 'Home':
        focusRow(items[0]?.key);
        break;
      case 'End':
        focusRow(items[items.length - 1]?.key);
        break;
      case 'ArrowRight':
        if (open === false) rowAction(row, h)?.();
        else if (open === true && items[i + 1]?.level > row.level) focusRow(items[i + 1].key);
        break;
      case 'ArrowLeft':
        if (open === true) {
          if (row.kind === 'specialty') h.toggleSpecialty(specialtyKey(row.person, row.specialty));
          else rowAction(row, h)?.();
        } else {
          for (let j = i - 1; j >= 0; j--) if (items[j].level < row.level) return void (e.preventDefault(), focusRow(items[j].key));
        }
        break;
      default:
        handled = false;
    }
    if (handled) e.preventDefault();
  };

  const empty = items.length === 0;
  let emptyNotice: ReactNode = null;
  if (empty && filter === 'todos' && counted) emptyNotice = <Empty title="No open todos" text="All people are up to date." />;
  else if (empty && filter === 'referrals' && counted) emptyNotice = <Empty title="No open referrals" text="No outstanding referrals." />;
  else if (empty && searchQuery.trim() !== '') emptyNotice = <Empty title="No matches found" text="Try a different search term." />;
  else if (empty) {
    emptyNotice = (
      <Empty title="Vault is empty" text="Select a vault folder or save your first report to get started.">
        <div className="vi-empty-actions">
          <button type="button" className="btn btn-primary btn-small" onClick={props.onSelectVaultFolder}>
            <FolderOpen size={14} aria-hidden /> Select Vault Folder
          </button>
          <button type="button" className="btn btn-secondary btn-small" onClick={props.onRefresh}>
            <RefreshCw size={14} aria-hidden /> Refresh
          </button>
        </div>
      </Empty>
    );
  }

  return (
    <aside className="vi-sidebar" aria-label="Vault Index">
      <div className="vi-head">
        <h2 className="vi-title">Vault Index</h2>
        <div className="vi-head-actions">
          <div className="vi-tabs" role="group" aria-label="Sidebar view">
            <button type="button" className={`icon-plain${!onCompanies ? ' is-on' : ''}`} title="People" aria-label="People" aria-pressed={!onCompanies} onClick={() => setTab('patients')}>
              <Users size={16} aria-hidden />
            </button>
            <button type="button" className={`icon-plain${onCompanies ? ' is-on' : ''}`} title="Companies" aria-label="Companies" aria-pressed={onCompanies} onClick={() => setTab('companies')}>
              <Building2 size={16} aria-hidden />
            </button>
          </div>
          {onCompanies && (
            <button type="button" className="icon-plain" title="Add Company" aria-label="Add Company" onClick={() => props.onOpenCompanyDetail('')}>
              <Plus size={16} aria-hidden />
            </button>
          )}
          {!onCompanies && (
            <button type="button" className="icon-plain" title="Add Person" aria-label="Add Person" onClick={props.onCreatePerson}>
              <UserPlus size={16} aria-hidden />
            </button>
          )}
          <button type="button" className="icon-plain" title="Select Vault Folder" aria-label="Select Vault Folder" onClick={props.onSelectVaultFolder}>
            <FolderOpen size={16} aria-hidden />
          </button>
          <button type="button" className="icon-plain" title="Refresh Vault" aria-label="Refresh Vault" onClick={refresh}>
            <RefreshCw size={16} aria-hidden />
          </button>
        </div>
      </div>
      <div className="vi-search">
        <Search size={14} aria-hidden className="vi-search-icon" />
        <input
          type="search"
          className="form-input vi-search-input"
          placeholder={onCompanies ? 'Search companies...' : 'Search people...'}
          aria-label={onCompanies ? 'Search companies' : 'Search people'}
          value={searchQuery}
          onChange={(e) => setSearchQuery(e.target.value)}
        />
        {searchQuery !== '' && (
          <button type="button" className="icon-plain vi-search-clear" title="Clear search" aria-label="Clear search" onClick={() => setSearchQuery('')}>
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      {!onCompanies && <div className="vi-tools">
        {expandedPersons.size > 0 && (
          <button type="button" className="btn btn-plain vi-tool" onClick={props.collapseAll}>
            <ChevronsDownUp size={14} aria-hidden /> Collapse all
          </button>
        )}
        {counted && (
          <button
            type="button"
            className={`icon-plain vi-filter${filter !== 'off' ? ' is-on' : ''}`}
            title={FILTER_TITLES[filter]}
            aria-label={FILTER_TITLES[filter]}
            onClick={() => setFilter((f) => NEXT_FILTER[f])}
          >
            <Filter size={14} aria-hidden />
          </button>
        )}
      </div>}
      {!onCompanies && <InProgressList vaultPath={props.vaultPath} {...props.inProgress} />}
      {/* The reports in progress and the memory proposals take their place here when those subsystems land. */}
      {/* memtodo: the pending memory proposals */}
      {!onCompanies && (
        <MemoryReviewList vaultPath={props.vaultPath} reloadKey={props.memoryReloadKey} onSelectMemoryProposal={props.onSelectMemoryProposal} />
      )}
      {onCompanies ? (
        <CompaniesTab
          vaultPath={props.vaultPath}
          searchQuery={searchQuery}
          vaultIndex={props.vaultIndex ?? filteredVaultIndex}
          reloadKey={companiesReload}
          onOpenCompanyDetail={props.onOpenCompanyDetail}
          onAskQuestionCompany={props.onAskQuestionCompany}
          onAskQuestionDepartment={props.onAskQuestionDepartment}
        />
      ) : emptyNotice ?? (
        <div
          ref={tree}
          role="tree"
          aria-label="People"
          tabIndex={-1}
          className="vi-tree"
          onKeyDown={onTreeKeyDown}
          onScroll={win.onScroll}
          onFocus={(e) => {
            const key = (e.target as HTMLElement).dataset.key;
            if (key && (e.target as HTMLElement).getAttribute('role') === 'treeitem') setActiveKey(key);
          }}
        >
          <div role="none" className="vi-spacer" style={{ height: win.before }} />
          {drawn.map((row) => (
            <TreeItem
              key={row.key}
              row={row}
              h={h}
              active={row.key === tabKey}
              selected={rowSelected(row, currentReport)}
              correspondence={correspondenceOf(row, meta)}
              todo={row.kind === 'person' ? (todoCounts?.[row.person] ?? 0) : 0}
              referral={row.kind === 'person' ? (referralCounts?.[row.person] ?? 0) : 0}
            />
          ))}
          <div role="none" className="vi-spacer" style={{ height: win.after }} />
        </div>
      )}
    </aside>
  );
}

function Empty({ title, text, children }: { title: string; text: string; children?: ReactNode }) {
  return (
    <div className="vi-empty">
      <p className="vi-empty-title">{title}</p>
      <p className="vi-empty-text">{text}</p>
      {children}
    </div>
  );
}
