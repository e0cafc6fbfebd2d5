import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { Combobox, comboboxSuggestions } from '../../src/shared/Combobox';

afterEach(cleanup);

describe('comboboxSuggestions', () => {
  it.each([
    { value: 'an', options: ['Banana', 'an', 'Anchor'], expected: ['an', 'Anchor', 'Banana'] },
    { value: 'AN', options: ['Banana', 'an', 'Anchor'], expected: ['an', 'Anchor', 'Banana'] },
    { value: '  ', options: ['b', 'c', 'a'], expected: ['a', 'b', 'c'] },
    { value: 'zz', options: ['Banana'], expected: [] },
    { value: 'ar', options: ['Paris', 'Arbo', 'Arnhem', 'Bar'], expected: ['Arbo', 'Arnhem', 'Bar', 'Paris'] },
  ])('"$value" over $options', ({ value, options, expected }) => {
    expect(comboboxSuggestions(options, value)).toEqual(expected);
  });
});

function Harness({ initial = '', onChange }: { initial?: string; onChange?: (v: string) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <div>
      <Combobox
        name="city"
        value={value}
        options={['Utrecht', 'Amsterdam', 'Rotterdam']}
        onChange={(v) => {
          setValue(v);
          onChange?.(v);
        }}
      />
      <p>outside</p>
    </div>
  );
}

const input = () => screen.getByRole('combobox') as HTMLInputElement;
const highlighted = () => input().getAttribute('aria-activedescendant');

describe('Combobox keys', () => {
  it.each([
    { keys: ['ArrowDown'], active: 'combobox-listbox-city-option-0' },
    { keys: ['ArrowDown', 'ArrowDown', 'ArrowDown'], active: 'combobox-listbox-city-option-2' },
    { keys: ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'], active: 'combobox-listbox-city-option-0' },
    { keys: ['ArrowDown', 'ArrowUp'], active: 'combobox-listbox-city-option-2' },
    { keys: ['ArrowUp'], active: null },
  ])('$keys highlights $active', ({ keys, active }) => {
    render(<Harness />);
    fireEvent.keyDown(input(), { key: 'Escape' });
    for (const key of keys) fireEvent.keyDown(input(), { key });
    expect(highlighted()).toBe(active);
  });

  it('takes the highlighted suggestion with Enter and closes', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    fireEvent.keyDown(input(), { key: 'Enter' });
    expect(onChange).toHaveBeenLastCalledWith('Rotterdam');
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(document.activeElement).toBe(input());
  });

  it.each(['Escape', 'Tab'])('%s closes the list', (key) => {
    render(<Harness />);
    fireEvent.focus(input());
    expect(screen.getByRole('listbox')).toBeTruthy();
    fireEvent.keyDown(input(), { key });
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('typing opens the list, filters it, clears the highlight, and shows the empty message', () => {
    render(<Harness />);
    fireEvent.keyDown(input(), { key: 'ArrowDown' });
    fireEvent.change(input(), { target: { value: 'dam' } });
    expect(highlighted()).toBeNull();
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['Amsterdam', 'Rotterdam']);
    fireEvent.change(input(), { target: { value: 'xyz' } });
    expect(screen.getByText('No matching options. Type to add a new one.')).toBeTruthy();
  });

  it('marks the current value selected, clears it, and closes on a press outside', () => {
    render(<Harness initial="Utrecht" />);
    fireEvent.click(screen.getByRole('button', { name: 'Toggle dropdown' }));
    expect(screen.getByRole('option', { selected: true }).textContent).toBe('Utrecht');
    fireEvent.mouseDown(screen.getByText('outside'));
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(input().value).toBe('');
    expect(screen.queryByRole('button', { name: 'Clear' })).toBeNull();
  });
});
