import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { SearchSelect, sortOptions, type SearchSelectOption } from '../../src/shared/SearchSelect';

afterEach(cleanup);

const opts = (labels: string[]): SearchSelectOption[] => labels.map((l) => ({ value: l.toLowerCase(), label: l }));
const openList = () => fireEvent.click(screen.getAllByRole('button')[0]);
const highlightedLabel = () => document.querySelector('.popover-option.is-highlighted')?.textContent ?? null;

describe('sortOptions', () => {
  it('puts grouped options first by group, then the rest, each by label', () => {
    const sorted = sortOptions([
      { value: '1', label: 'Zed' },
      { value: '2', label: 'Beta', group: 'Work' },
      { value: '3', label: 'Alpha' },
      { value: '4', label: 'Alpha', group: 'Work' },
      { value: '5', label: 'Omega', group: 'Care' },
    ]);
    expect(sorted.map((o) => o.value)).toEqual(['5', '4', '2', '3', '1']);
  });
});

describe('SearchSelect', () => {
  it.each([
    { count: 5, search: false },
    { count: 6, search: true },
  ])('with $count options has a search field: $search', ({ count, search }) => {
    render(<SearchSelect options={opts(['A', 'B', 'C', 'D', 'E', 'F'].slice(0, count))} value="" onChange={() => {}} />);
    openList();
    const field = screen.queryByPlaceholderText('Search...');
    expect(field !== null).toBe(search);
    if (field) expect(document.activeElement).toBe(field);
  });

  const withDisabled: SearchSelectOption[] = [
    { value: 'a', label: 'Alpha' },
    { value: 'b', label: 'Beta', disabled: true },
    { value: 'c', label: 'Gamma' },
  ];

  it.each([
    { keys: ['ArrowDown'], label: 'Alpha' },
    { keys: ['ArrowDown', 'ArrowDown'], label: 'Gamma' },
    { keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], label: 'Alpha' },
    { keys: ['ArrowUp'], label: 'Gamma' },
    { keys: ['ArrowDown', 'ArrowUp'], label: 'Gamma' },
  ])('$keys skips the disabled option and lands on $label', ({ keys, label }) => {
    render(<SearchSelect options={withDisabled} value="" onChange={() => {}} />);
    const root = screen.getAllByRole('button')[0];
    for (const key of keys) fireEvent.keyDown(root, { key });
    expect(highlightedLabel()).toBe(label);
  });

  it('Enter opens the list, then takes the highlighted option and gives the focus back', () => {
    const onChange = vi.fn();
    render(<SearchSelect options={withDisabled} value="" onChange={onChange} />);
    const root = screen.getAllByRole('button')[0];
    root.focus();
    fireEvent.keyDown(root, { key: 'Enter' });
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(root, { key: 'ArrowDown' });
    fireEvent.keyDown(root, { key: 'ArrowDown' });
    fireEvent.keyDown(root, { key: 'Enter' });
    expect(onChange).toHaveBeenCalledWith('c');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(root);
  });

  it.each([
    { key: 'Escape', focusBack: true },
    { key: 'Tab', focusBack: false },
  ])('$key closes and clears the search', ({ key, focusBack }) => {
    render(<SearchSelect options={opts(['Aa', 'Bb', 'Cc', 'Dd', 'Ee', 'Ff'])} value="" onChange={() => {}} />);
    openList();
    const field = screen.getByPlaceholderText('Search...');
    fireEvent.change(field, { target: { value: 'b' } });
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Bb']);
    fireEvent.keyDown(field, { key });
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement === screen.getAllByRole('button')[0]).toBe(focusBack);
    openList();
    expect((screen.getByPlaceholderText('Search...') as HTMLInputElement).value).toBe('');
  });

  it('shows the chosen label or the placeholder, always the placeholder with resetAfterSelect', () => {
    const { rerender } = render(<SearchSelect options={opts(['One', 'Two'])} value="two" onChange={() => {}} />);
    expect(screen.getAllByRole('button')[0].textContent).toBe('Two');
    rerender(<SearchSelect options={opts(['One', 'Two'])} value="two" resetAfterSelect onChange={() => {}} />);
    expect(screen.getAllByRole('button')[0].textContent).toBe('— Select —');
  });

  it('stars without choosing, heads groups, and says when nothing is found', () => {
    const onChange = vi.fn();
    const onToggleStar = vi.fn();
    render(
      <SearchSelect
        options={[
          { value: 'x', label: 'Xeno', group: 'Lab' },
          { value: 'y', label: 'Ypsilon' },
          ...opts(['P', 'Q', 'R', 'S']),
        ]}
        value=""
        onChange={onChange}
        starredValues={new Set(['x'])}
        onToggleStar={onToggleStar}
      />,
    );
    openList();
    expect(screen.getByText('Lab').className).toBe('popover-group');
    fireEvent.click(screen.getByRole('button', { name: 'Unstar' }));
    expect(onToggleStar).toHaveBeenCalledWith('x');
    expect(onChange).not.toHaveBeenCalled();
    expect(screen.getAllByRole('button', { name: 'Star as favourite' })).toHaveLength(5);
    fireEvent.change(screen.getByPlaceholderText('Search...'), { target: { value: 'nothing' } });
    expect(screen.getByText('No options found')).toBeTruthy();
  });
});
