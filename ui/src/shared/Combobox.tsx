import { useMemo, useRef, useState } from 'react';
import { ChevronDown, X } from 'lucide-react';
import { useOutsideMouseDown } from './useOutsideMouseDown';

export interface ComboboxProps {
  name: string;
  value: string;
  options: string[];
  onChange: (value: string) => void;
  placeholder?: string;
  className?: string;
  disabled?: boolean;
  emptyMessage?: string;
  ariaLabel?: string;
}

const byText = (a: string, b: string) => a.localeCompare(b);

/** Exact match first, then prefixes, then the rest containing the text; each alphabetical. */
export function comboboxSuggestions(options: string[], value: string): string[] {
  const q = value.trim().toLowerCase();
  if (q === '') return [...options].sort(byText);
  const exact: string[] = [];
  const prefix: string[] = [];
  const rest: string[] = [];
  for (const o of options) {
    const l = o.toLowerCase();
    if (l === q) exact.push(o);
    else if (l.startsWith(q)) prefix.push(o);
    else if (l.includes(q)) rest.push(o);
  }
  return [...exact.sort(byText), ...prefix.sort(byText), ...rest.sort(byText)];
}

export function Combobox({
  name,
  value,
  options,
  onChange,
  placeholder = '',
  className = '',
  disabled = false,
  emptyMessage = 'No matching options. Type to add a new one.',
  ariaLabel,
}: ComboboxProps) {
  const [open, setOpen] = useState(false);
  const [highlight, setHighlight] = useState(-1);
  const root = useRef<HTMLDivElement>(null);
  const input = useRef<HTMLInputElement>(null);
  const suggestions = useMemo(() => comboboxSuggestions(options, value), [options, value]);
  const listId = `combobox-listbox-${name}`;

  useOutsideMouseDown(root, open, () => setOpen(false));

  const take = (option: string) => {
    // Focus first: its handler opens the list, which taking the option then closes.
    input.current?.focus();
    onChange(option);
    setOpen(false);
    setHighlight(-1);
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLInputElement>) => {
    const n = suggestions.length;
    switch (e.key) {
      case 'ArrowDown':
        e.preventDefault();
        if (!open) {
          setOpen(true);
          setHighlight(n > 0 ? 0 : -1);
        } else if (n > 0) setHighlight((h) => (h + 1) % n);
        break;
      case 'ArrowUp':
        if (!open) break;
        e.preventDefault();
        if (n > 0) setHighlight((h) => (h <= 0 ? n - 1 : h - 1));
        break;
      case 'Enter':
        if (open && highlight >= 0 && highlight < n) {
          e.preventDefault();
          take(suggestions[highlight]);
        }
        break;
      case 'Escape':
      case 'Tab':
        // An open list takes Escape for itself: the dialog around it stays.
        if (e.key === 'Escape' && open) e.preventDefault();
        setOpen(false);
        setHighlight(-1);
        break;
    }
  };

  const active = open && highlight >= 0 ? `${listId}-option-${highlight}` : undefined;

  return (
    <div ref={root} className={`combobox ${className}`.trim()}>
      <input
        ref={input}
        className="form-input combobox-input"
        name={name}
        aria-label={ariaLabel}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        role="combobox"
        aria-expanded={open}
        aria-controls={listId}
        aria-autocomplete="list"
        aria-activedescendant={active}
        autoComplete="off"
        onChange={(e) => {
          onChange(e.target.value);
          setOpen(true);
          setHighlight(-1);
        }}
        onFocus={() => setOpen(true)}
        onKeyDown={onKeyDown}
      />
      <div className="combobox-buttons">
        {value && !disabled && (
          <button type="button" className="icon-plain" aria-label="Clear" onClick={() => take('')}>
            <X size={14} aria-hidden />
          </button>
        )}
        <button
          type="button"
          className="icon-plain"
          aria-label="Toggle dropdown"
          tabIndex={-1}
          disabled={disabled}
          onClick={() => setOpen((o) => !o)}
        >
          <ChevronDown size={14} aria-hidden />
        </button>
      </div>
      {open && (
        <ul id={listId} role="listbox" className="popover-list">
          {suggestions.length === 0 && value.trim() !== '' ? (
            <li className="popover-empty">{emptyMessage}</li>
          ) : (
            suggestions.map((o, i) => (
              // The input takes the keys for its options (aria-activedescendant).
              // eslint-disable-next-line jsx-a11y/click-events-have-key-events
              <li
                key={o}
                id={`${listId}-option-${i}`}
                role="option"
                aria-selected={o === value}
                className={`popover-option${i === highlight ? ' is-highlighted' : ''}`}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => take(o)}
              >
                {o}
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}
