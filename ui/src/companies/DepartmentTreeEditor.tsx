// The department tree of a client company inside the organisation dialog. It only changes the
// dialog's form: every edit hands the whole new tree to onChange.
import { Fragment, useEffect, useRef, useState, type DragEvent, type KeyboardEvent } from 'react';
import { Check, ChevronDown, ChevronRight, Folder, GripVertical, Plus, Trash2, X } from 'lucide-react';
import { addNode, moveNode, nodeAt, plainTree, removeNode, renameNode, type DropTarget, type Path } from './departments';
import { confirmOrCancel } from './keys';
import type { DepartmentNode } from './types';

export interface DepartmentTreeEditorProps {
  departments: DepartmentNode[];
  onChange: (departments: DepartmentNode[]) => void;
}

// Rows keep an id of their own, so that what is open and focused follows a department as it moves.
interface Row {
  id: string;
  name: string;
  children: Row[];
}

let nextId = 0;
const withIds = (tree: readonly DepartmentNode[]): Row[] =>
  tree.map((n) => ({ id: `d${++nextId}`, name: n.name, children: withIds(n.children ?? []) }));

type Input = { kind: 'top' } | { kind: 'child'; id: string } | { kind: 'rename'; id: string };

interface Shown {
  row: Row;
  path: Path;
}

function shownRows(tree: readonly Row[], open: ReadonlySet<string>, parent: Path = []): Shown[] {
  return tree.flatMap((row, i) => {
    const path = [...parent, i];
    return [{ row, path }, ...(open.has(row.id) ? shownRows(row.children, open, path) : [])];
  });
}

const samePath = (a: Path | null, b: Path) => a !== null && a.length === b.length && a.every((v, i) => v === b[i]);

export function DepartmentTreeEditor({ departments, onChange }: DepartmentTreeEditorProps) {
  const [state, setState] = useState(() => ({ source: departments, rows: withIds(departments) }));
  let rows = state.rows;
  if (state.source !== departments) {
    // A tree from outside (a loaded record) starts afresh; our own edits come back as the same list.
    rows = withIds(departments);
    setState({ source: departments, rows });
  }
  const [open, setOpen] = useState<ReadonlySet<string>>(() => new Set());
  const [input, setInput] = useState<Input | null>(null);
  const [text, setText] = useState('');
  const [dragging, setDragging] = useState<Path | null>(null);
  const [over, setOver] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const refocus = useRef<string | null>(null);

  useEffect(() => {
    if (!refocus.current) return;
    root.current?.querySelector<HTMLElement>(`[data-move="${refocus.current}"]`)?.focus();
    refocus.current = null;
  });

  const commit = (next: Row[]) => {
    const plain = plainTree(next);
    setState({ source: plain, rows: next });
    onChange(plain);
  };
  const expand = (id: string) => setOpen((s) => (s.has(id) ? s : new Set([...s, id])));
  const toggle = (id: string) =>
    setOpen((s) => {
      const next = new Set(s);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  const pathOf = (id: string, tree: readonly Row[] = rows, parent: Path = []): Path | null => {
    for (let i = 0; i < tree.length; i++) {
      const p = [...parent, i];
      if (tree[i].id === id) return p;
      const inner = pathOf(id, tree[i].children, p);
      if (inner) return inner;
    }
    return null;
  };

  const openInput = (next: Input, initial = '') => {
    setInput(next);
    setText(initial);
  };
  const closeInput = () => {
    setInput(null);
    setText('');
  };
  const confirmInput = () => {
    if (!input) return;
    const name = text.trim();
    if (input.kind === 'rename') {
      const path = pathOf(input.id);
      const node = path && nodeAt(rows, path);
      if (path && node && name !== '' && name !== node.name) commit(renameNode(rows, path, name));
    } else if (name !== '') {
      const parent = input.kind === 'top' ? [] : pathOf(input.id);
      if (parent) commit(addNode(rows, parent, { id: `d${++nextId}`, name, children: [] }));
    }
    closeInput();
  };

  const drop = (target: DropTarget, expandId?: string) => {
    const from = dragging;
    setDragging(null);
    setOver(null);
    if (!from) return;
    const next = moveNode(rows, from, target);
    if (!next) return;
    if (expandId) expand(expandId);
    commit(next);
  };
  const dropZone = (key: string, target: DropTarget, expandId?: string) => ({
    onDragOver: (e: DragEvent) => {
      if (!dragging) return;
      e.preventDefault();
      e.stopPropagation();
      e.dataTransfer.dropEffect = 'move';
      if (over !== key) setOver(key);
    },
    onDragLeave: () => setOver((o) => (o === key ? null : o)),
    onDrop: (e: DragEvent) => {
      e.preventDefault();
      e.stopPropagation();
      drop(target, expandId);
    },
  });

  // The keyboard's way to move: up and down among siblings, right into the one above, left out of the parent.
  const moveByKey = (e: KeyboardEvent, row: Row, path: Path) => {
    const parent = path.slice(0, -1);
    const i = path[path.length - 1];
    const siblings = parent.length === 0 ? rows : nodeAt(rows, parent)!.children;
    let target: DropTarget | null = null;
    let into: string | undefined;
    switch (e.key) {
      case 'ArrowUp':
        if (i > 0) target = { kind: 'before', path: [...parent, i - 1] };
        break;
      case 'ArrowDown':
        if (i + 2 < siblings.length) target = { kind: 'before', path: [...parent, i + 2] };
        else if (i + 1 < siblings.length) target = parent.length === 0 ? { kind: 'end' } : { kind: 'into', path: parent };
        break;
      case 'ArrowRight':
        if (i > 0) {
          target = { kind: 'into', path: [...parent, i - 1] };
          into = siblings[i - 1].id;
        }
        break;
      case 'ArrowLeft': {
        if (parent.length === 0) break;
        const grand = parent.slice(0, -1);
        const aunts = grand.length === 0 ? rows : nodeAt(rows, grand)!.children;
        const after = parent[parent.length - 1] + 1;
        if (after < aunts.length) target = { kind: 'before', path: [...grand, after] };
        else target = grand.length === 0 ? { kind: 'end' } : { kind: 'into', path: grand };
        break;
      }
      default:
        return;
    }
    e.preventDefault();
    if (!target) return;
    const next = moveNode(rows, path, target);
    if (!next) return;
    if (into) expand(into);
    refocus.current = row.id;
    commit(next);
  };

  const editor = (label: string) => (
    <div className="co-dept-input">
      <input
        className="form-input"
        value={text}
        placeholder="Department name..."
        aria-label={label}
        autoFocus
        onChange={(e) => setText(e.target.value)}
        onKeyDown={confirmOrCancel(confirmInput, closeInput)}
      />
      <button type="button" className="icon-plain" aria-label="Confirm" title="Confirm" onClick={confirmInput}>
        <Check size={15} aria-hidden />
      </button>
      <button type="button" className="icon-plain" aria-label="Cancel" title="Cancel" onClick={closeInput}>
        <X size={15} aria-hidden />
      </button>
    </div>
  );

  const shown = shownRows(rows, open);
  const indent = (level: number) => ({ paddingLeft: `${(level - 1) * 1.1}rem` });

  return (
    <div className="co-dept" ref={root}>
      {rows.length === 0 && input?.kind !== 'top' && (
        <p className="co-hint">No departments defined. Click &quot;Add department&quot; to create one.</p>
      )}
      {rows.length > 0 && (
        <ul className="co-dept-list" aria-label="Departments">
          {shown.map(({ row, path }) => {
            const level = path.length;
            const renaming = input?.kind === 'rename' && input.id === row.id;
            const hasChildren = row.children.length > 0;
            const isOpen = open.has(row.id);
            const beforeKey = `before:${row.id}`;
            const intoKey = `into:${row.id}`;
            return (
              <Fragment key={row.id}>
                <li
                  className={`co-dept-gap${over === beforeKey ? ' is-over' : ''}`}
                  style={indent(level)}
                  data-drop-before={row.name}
                  aria-hidden
                  {...dropZone(beforeKey, { kind: 'before', path })}
                />
                <li
                  className={`co-dept-row${over === intoKey ? ' is-over' : ''}${samePath(dragging, path) ? ' is-dragging' : ''}`}
                  style={indent(level)}
                  data-department={row.name}
                  data-level={level}
                  draggable={!renaming}
                  onDragStart={(e) => {
                    e.stopPropagation();
                    e.dataTransfer.effectAllowed = 'move';
                    e.dataTransfer.setData('text/plain', row.name);
                    setDragging(path);
                  }}
                  onDragEnd={() => {
                    setDragging(null);
                    setOver(null);
                  }}
                  {...dropZone(intoKey, { kind: 'into', path }, row.id)}
                >
                  <button
                    type="button"
                    className="icon-plain co-dept-handle"
                    data-move={row.id}
                    aria-label={`Move ${row.name}`}
                    title="Drag to move; arrow keys move it by keyboard"
                    onKeyDown={(e) => moveByKey(e, row, path)}
                  >
                    <GripVertical size={14} aria-hidden />
                  </button>
                  {hasChildren ? (
                    <button
                      type="button"
                      className="icon-plain co-dept-toggle"
                      aria-expanded={isOpen}
                      aria-label={isOpen ? `Collapse ${row.name}` : `Expand ${row.name}`}
                      onClick={() => toggle(row.id)}
                    >
                      {isOpen ? <ChevronDown size={14} aria-hidden /> : <ChevronRight size={14} aria-hidden />}
                    </button>
                  ) : (
                    <span className="co-dept-toggle" aria-hidden />
                  )}
                  <Folder size={14} aria-hidden className="co-dept-icon" />
                  {renaming ? (
                    editor(`Rename ${row.name}`)
                  ) : (
                    <>
                      <button
                        type="button"
                        className="co-dept-name"
                        title="Double-click to rename"
                        onDoubleClick={() => openInput({ kind: 'rename', id: row.id }, row.name)}
                        onKeyDown={(e) => {
                          if (e.key === 'Enter' || e.key === 'F2') {
                            e.preventDefault();
                            openInput({ kind: 'rename', id: row.id }, row.name);
                          }
                        }}
                      >
                        {row.name}
                      </button>
                      <span className="co-dept-actions">
                        <button
                          type="button"
                          className="icon-plain"
                          aria-label="Add sub-department"
                          title="Add sub-department"
                          onClick={() => {
                            expand(row.id);
                            openInput({ kind: 'child', id: row.id });
                          }}
                        >
                          <Plus size={14} aria-hidden />
                        </button>
                        <button
                          type="button"
                          className="icon-plain co-danger"
                          aria-label={hasChildren ? 'Delete department and all sub-departments' : 'Delete department'}
                          title={hasChildren ? 'Delete department and all sub-departments' : 'Delete department'}
                          onClick={() => commit(removeNode(rows, path))}
                        >
                          <Trash2 size={14} aria-hidden />
                        </button>
                      </span>
                    </>
                  )}
                </li>
                {input?.kind === 'child' && input.id === row.id && isOpen && (
                  <li className="co-dept-row" style={indent(level + 1)}>
                    {editor(`New sub-department of ${row.name}`)}
                  </li>
                )}
              </Fragment>
            );
          })}
          <li
            className={`co-dept-gap co-dept-end${over === 'end' ? ' is-over' : ''}`}
            data-drop-end
            aria-hidden
            {...dropZone('end', { kind: 'end' })}
          />
        </ul>
      )}
      {input?.kind === 'top' ? (
        editor('New department')
      ) : (
        <button type="button" className="btn btn-plain co-add" onClick={() => openInput({ kind: 'top' })}>
          <Plus size={14} aria-hidden /> Add department
        </button>
      )}
    </div>
  );
}
