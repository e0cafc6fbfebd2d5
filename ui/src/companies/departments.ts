// Edits of a department tree. A node is addressed by its path of indexes from
// the top level; every edit returns a new tree and leaves the given one as it was.
import type { DepartmentNode } from './types';

export interface TreeNode<T> {
  name: string;
  children: T[];
}
export type Path = readonly number[];

/** Where a dragged department lands: inside a row, in the gap above a row, or after the last top-level row. */
export type DropTarget = { kind: 'into'; path: Path } | { kind: 'before'; path: Path } | { kind: 'end' };

export function nodeAt<T extends TreeNode<T>>(tree: readonly T[], path: Path): T | undefined {
  let level: readonly T[] = tree;
  let node: T | undefined;
  for (const i of path) {
    node = level[i];
    if (!node) return undefined;
    level = node.children;
  }
  return node;
}

/** The tree with the list at `parent` (the top level for []) replaced by what `edit` makes of it. */
function editLevel<T extends TreeNode<T>>(tree: readonly T[], parent: Path, edit: (level: T[]) => T[]): T[] {
  if (parent.length === 0) return edit([...tree]);
  const [head, ...rest] = parent;
  return tree.map((n, i) => (i === head ? { ...n, children: editLevel(n.children, rest, edit) } : n));
}

export function addNode<T extends TreeNode<T>>(tree: readonly T[], parent: Path, node: T): T[] {
  return editLevel(tree, parent, (level) => [...level, node]);
}

export function renameNode<T extends TreeNode<T>>(tree: readonly T[], path: Path, name: string): T[] {
  return editLevel(tree, path.slice(0, -1), (level) => level.map((n, i) => (i === path[path.length - 1] ? { ...n, name } : n)));
}

export function removeNode<T extends TreeNode<T>>(tree: readonly T[], path: Path): T[] {
  return editLevel(tree, path.slice(0, -1), (level) => level.filter((_, i) => i !== path[path.length - 1]));
}

const within = (path: Path, prefix: Path) => prefix.length <= path.length && prefix.every((v, i) => path[i] === v);

/**
 * The tree after dropping the department at `from` on `target`, or null when the
 * drop changes nothing: onto the department itself or anywhere inside it.
 */
export function moveNode<T extends TreeNode<T>>(tree: readonly T[], from: Path, target: DropTarget): T[] | null {
  const node = nodeAt(tree, from);
  if (!node || from.length === 0) return null;
  if (target.kind !== 'end' && within(target.path, from)) return null;
  if (target.kind !== 'end' && !nodeAt(tree, target.path)) return null;
  const removed = removeNode(tree, from);
  if (target.kind === 'end') return [...removed, node];
  // Taking the node out shifts later siblings on its level, and so the target when it lies below one of them.
  const to = [...target.path];
  const depth = from.length - 1;
  if (to.length > depth && within(to.slice(0, depth), from.slice(0, depth)) && to[depth] > from[depth]) to[depth] -= 1;
  if (target.kind === 'into') return addNode(removed, to, node);
  const last = to[to.length - 1];
  return editLevel(removed, to.slice(0, -1), (level) => [...level.slice(0, last), node, ...level.slice(last)]);
}

/** The plain tree of names and children, as the record stores it. */
export function plainTree<T extends TreeNode<T>>(tree: readonly T[]): DepartmentNode[] {
  return tree.map((n) => ({ name: n.name, children: plainTree(n.children) }));
}
