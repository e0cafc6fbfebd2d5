import { describe, expect, it } from 'vitest';
import { addNode, moveNode, removeNode, renameNode, type DropTarget, type Path } from '../../src/companies/departments';
import type { DepartmentNode } from '../../src/companies/types';

const n = (name: string, ...children: DepartmentNode[]): DepartmentNode => ({ name, children });
// A compact picture of a tree: "A(B,C),D".
const shape = (tree: readonly DepartmentNode[]): string =>
  tree.map((d) => (d.children.length ? `${d.name}(${shape(d.children)})` : d.name)).join(',');

const three = () => [n('A'), n('B'), n('C')];
const nested = () => [n('A', n('A1', n('A1a')), n('A2')), n('B'), n('C', n('C1'))];

describe('dropping a department', () => {
  it.each<[string, () => DepartmentNode[], Path, DropTarget, string]>([
    ['the first of three onto the second: its last child', three, [0], { kind: 'into', path: [1] }, 'B(A),C'],
    ['the last of three into the gap above the first', three, [2], { kind: 'before', path: [0] }, 'C,A,B'],
    ['the first into the gap above the last', three, [0], { kind: 'before', path: [2] }, 'B,A,C'],
    ['the first after the last top-level row', three, [0], { kind: 'end' }, 'B,C,A'],
    ['a child out to the top level, before a later row', nested, [0, 1], { kind: 'before', path: [2] }, 'A(A1(A1a)),B,A2,C(C1)'],
    ['a child after the last top-level row', nested, [2, 0], { kind: 'end' }, 'A(A1(A1a),A2),B,C,C1'],
    ['a whole branch into a row below it', nested, [0], { kind: 'into', path: [2, 0] }, 'B,C(C1(A(A1(A1a),A2)))'],
    ['a whole branch into the gap above a row below it', nested, [0], { kind: 'before', path: [2, 0] }, 'B,C(A(A1(A1a),A2),C1)'],
    ['a top-level row into a deep row above it', nested, [2], { kind: 'into', path: [0, 0, 0] }, 'A(A1(A1a(C(C1))),A2),B'],
  ])('moves %s', (_, tree, from, target, after) => {
    const before = tree();
    const snapshot = shape(before);
    expect(shape(moveNode(before, from, target)!)).toBe(after);
    expect(shape(before)).toBe(snapshot);
  });

  it.each<[string, Path, DropTarget]>([
    ['onto itself', [0], { kind: 'into', path: [0] }],
    ['into its own gap', [0], { kind: 'before', path: [0] }],
    ['onto its own child', [0], { kind: 'into', path: [0, 1] }],
    ['into a gap inside its own sub-departments', [0], { kind: 'before', path: [0, 0, 0] }],
    ['onto a row that is not there', [1], { kind: 'into', path: [7] }],
  ])('does nothing when dropped %s', (_, from, target) => {
    expect(moveNode(nested(), from, target)).toBeNull();
  });
});

describe('editing a department tree', () => {
  it('adds at the end of a level, renames and removes a whole branch, leaving the given tree alone', () => {
    const tree = nested();
    expect(shape(addNode(tree, [], n('D')))).toBe('A(A1(A1a),A2),B,C(C1),D');
    expect(shape(addNode(tree, [0, 0], n('A')))).toBe('A(A1(A1a,A),A2),B,C(C1)');
    expect(shape(renameNode(tree, [2, 0], 'C9'))).toBe('A(A1(A1a),A2),B,C(C9)');
    expect(shape(removeNode(tree, [0]))).toBe('B,C(C1)');
    expect(shape(tree)).toBe('A(A1(A1a),A2),B,C(C1)');
  });
});
