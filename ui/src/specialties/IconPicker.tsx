// The icon choice of a domain: the icons themselves in a grid, each named in words.
import { createElement, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronDown } from 'lucide-react';
import { useOutsideMouseDown } from '../shared/useOutsideMouseDown';
import { iconLabel, specialtyIcon } from './specialtyIcons';

export interface IconPickerProps {
  value: string;
  choices: readonly string[];
  onChange: (icon: string) => void;
  /** What the choice is for, e.g. "Icon of Cardiology". */
  label: string;
}

const COLUMNS = 5;

export function IconPicker({ value, choices, onChange, label }: IconPickerProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLSpanElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const Current = specialtyIcon(value);
  useOutsideMouseDown(root, open, () => setOpen(false));

  const focusOption = (i: number) => grid.current?.querySelectorAll<HTMLElement>('[role="option"]')[i]?.focus();
  const openGrid = () => {
    setOpen(true);
    const at = Math.max(0, choices.indexOf(value));
    requestAnimationFrame(() => focusOption(at));
  };
  const close = () => {
    setOpen(false);
    trigger.current?.focus();
  };
  const choose = (icon: string) => {
    onChange(icon);
    close();
  };

  const onGridKey = (e: KeyboardEvent, i: number) => {
    const moves: Record<string, number> = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: COLUMNS, ArrowUp: -COLUMNS };
    if (e.key in moves) {
      const next = i + moves[e.key];
      if (next >= 0 && next < choices.length) focusOption(next);
    } else if (e.key === 'Home') focusOption(0);
    else if (e.key === 'End') focusOption(choices.length - 1);
    else if (e.key === 'Enter' || e.key === ' ') choose(choices[i]);
    else if (e.key === 'Escape' || e.key === 'Tab') close();
    else return;
    e.preventDefault();
  };

  return (
    <span className="sv-icon-picker" ref={root}>
      <button
        ref={trigger}
        type="button"
        className="sv-icon-trigger"
        aria-label={`${label}: ${iconLabel(value)}`}
        title={iconLabel(value)}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? setOpen(false) : openGrid())}
      >
        {createElement(Current, { size: 16, 'aria-hidden': true })}
        <ChevronDown size={12} aria-hidden />
      </button>
      {open && (
        <div ref={grid} className="sv-icon-grid" role="listbox" aria-label={label}>
          {choices.map((name, i) => {
            const Icon = specialtyIcon(name);
            const selected = name === value;
            return (
              <div
                key={name}
                role="option"
                aria-selected={selected}
                aria-label={iconLabel(name)}
                title={iconLabel(name)}
                tabIndex={selected ? 0 : -1}
                className={`sv-icon-option${selected ? ' is-selected' : ''}`}
                onClick={() => choose(name)}
                onKeyDown={(e) => onGridKey(e, i)}
              >
                <Icon size={18} aria-hidden />
              </div>
            );
          })}
        </div>
      )}
    </span>
  );
}
