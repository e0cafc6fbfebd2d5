import { Fragment, useMemo, useRef, useState } from 'react';
import { ChevronDown, Star } from 'lucide-react';
import { useOutsideMouseDown } from './useOutsideMouseDown';

export interface SearchSelectOption {
  value: string;
  label: string;
  group?: string;
  disabled?: boolean;
}

export interface SearchSelectProps {
  options: SearchSelectOption[];
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  searchThreshold?: number;
  sortAlphabetically?: boolean;
  resetAfterSelect?: boolean;
  starredValues?: Set<string>;
  onToggleStar?: (value: string) => void;
}

/** Grouped options first, by group name, then the ungrouped; by label inside each. */
export function sortOptions(options: SearchSelectOption[]): SearchSelectOption[] {
  return [...options].sort((a, b) => {
    if (a.group !== undefined && b.group === undefined) return -1;
    if (a.group === undefined && b.group !== undefined) return 1;
    const g = (a.group ?? '').localeCompare(b.group ?? '');
    return g !== 0 ? g : a.label.localeCompare(b.label);
  });
}

export function SearchSelect({
  options,
  value,
  onChange,
  placeholder = '— Select —',
  disabled = false,
  className = '',
  searchThreshold = 6,
  sortAlphabetically = true,
  resetAfterSelect = false,
  starredValues = new Set<string>(),
  onToggleStar,
}: SearchSelectProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [highlight, setHighlight] = useState(-1);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const searchable = options.length >= searchThreshold;

  const shown = useMemo(() => {
    const q = search.toLowerCase();
    const kept = q ? options.filter((o) => o.label.toLowerCase().includes(q)) : options;
    return sortAlphabetically ? sortOptions(kept) : kept;
  }, [options, search, sortAlphabetically]);

  const close = () => {
    setOpen(false);
    setSearch('');
    setHighlight(-1);
  };

  useOutsideMouseDown(root, open, close);

  const choose = (o: SearchSelectOption) => {
    if (o.disabled) return;
    onChange(o.value);
    close();
    button.current?.focus();
  };

  // Moves over the enabled options only, wrapping at both ends.
  const step = (dir: 1 | -1) => {
    const n = shown.length;
    if (n === 0 || shown.every((o) => o.disabled)) return;
    let i = highlight;
    do {
      i = i < 0 ? (dir === 1 ? 0 : n - 1) : (i + dir + n) % n;
    } while (shown[i].disabled);
    setHighlight(i);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    switch (e.key) {
      case 'ArrowDown':
      case 'ArrowUp':
        e.preventDefault();
        if (!open) setOpen(true);
        step(e.key === 'ArrowDown' ? 1 : -1);
        break;
      case 'Enter':
        e.preventDefault();
        if (open && highlight >= 0 && shown[highlight]) choose(shown[highlight]);
        else if (!open) setOpen(true);
        break;
      case 'Escape':
        if (!open) break;
        e.preventDefault();
        e.stopPropagation();
        close();
        button.current?.focus();
        break;
      case 'Tab':
        close();
        break;
    }
  };

  const current = options.find((o) => o.value === value);
  const label = !resetAfterSelect && current ? current.label : placeholder;

  return (
    <div ref={root} className={`search-select ${className}`.trim()} role="presentation" onKeyDown={onKeyDown}>
      <button
        ref={button}
        type="button"
        className="form-input search-select-button"
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? close() : setOpen(true))}
      >
        <span className={current && !resetAfterSelect ? '' : 'is-placeholder'}>{label}</span>
        <ChevronDown size={14} aria-hidden />
      </button>
      {open && (
        <div className="popover">
          {searchable && (
            <input
              className="form-input popover-search"
              placeholder="Search..."
              value={search}
              autoFocus
              onChange={(e) => {
                setSearch(e.target.value);
                setHighlight(-1);
              }}
            />
          )}
          <ul role="listbox" className="popover-list">
            {shown.length === 0 && <li className="popover-empty">No options found</li>}
            {shown.map((o, i) => {
              const heading = sortAlphabetically && o.group !== undefined && o.group !== shown[i - 1]?.group;
              const starred = starredValues.has(o.value);
              return (
                <Fragment key={o.value}>
                  {heading && <li className="popover-group">{o.group}</li>}
                  {/* The arrow keys and Enter reach the options through the root's onKeyDown. */}
                  {/* eslint-disable-next-line jsx-a11y/click-events-have-key-events */}
                  <li
                    role="option"
                    aria-selected={o.value === value}
                    aria-disabled={o.disabled || undefined}
                    className={`popover-option${i === highlight ? ' is-highlighted' : ''}${o.disabled ? ' is-disabled' : ''}`}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => choose(o)}
                  >
                    <span className="popover-option-label">{o.label}</span>
                    {onToggleStar && (
                      <button
                        type="button"
                        className={`star${starred ? ' is-starred' : ''}`}
                        aria-label={starred ? 'Unstar' : 'Star as favourite'}
                        onClick={(e) => {
                          e.stopPropagation();
                          onToggleStar(o.value);
                        }}
                      >
                        <Star size={14} aria-hidden fill={starred ? 'currentColor' : 'none'} />
                      </button>
                    )}
                  </li>
                </Fragment>
              );
            })}
          </ul>
        </div>
      )}
    </div>
  );
}
