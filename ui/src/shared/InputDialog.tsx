import { useState, type ReactNode } from 'react';
import { Square, SquareCheck } from 'lucide-react';
import { Dialog, DialogActions } from './Dialog';

export interface InputDialogItem {
  id: string;
  label: string;
  disabled?: boolean;
  disabledReason?: string;
}

export interface InputDialogProps {
  isOpen: boolean;
  onClose: () => void;
  title: string;
  description?: ReactNode;
  items?: InputDialogItem[];
  multiple?: boolean;
  onConfirm?: (ids: string[]) => void;
  textInputLabel?: string;
  textInputPlaceholder?: string;
  requireTextInput?: boolean;
  textInputType?: string;
  textInputDefault?: string;
  onConfirmWithText?: (text: string, ids: string[]) => void;
  confirmLabel?: string;
}

export function InputDialog({
  isOpen,
  onClose,
  title,
  description,
  items = [],
  multiple = false,
  onConfirm,
  textInputLabel,
  textInputPlaceholder,
  requireTextInput = false,
  textInputType = 'text',
  textInputDefault = '',
  onConfirmWithText,
  confirmLabel = 'Confirm',
}: InputDialogProps) {
  const [selected, setSelected] = useState<string[]>([]);
  const [text, setText] = useState(textInputDefault);

  if (!isOpen) return null;

  const toggle = (item: InputDialogItem) => {
    if (item.disabled) return;
    setSelected((cur) => {
      if (multiple) return cur.includes(item.id) ? cur.filter((id) => id !== item.id) : [...cur, item.id];
      return cur.includes(item.id) ? [] : [item.id];
    });
  };

  const canConfirm = requireTextInput ? text.trim() !== '' : selected.length > 0 || items.length === 0;

  const submit = () => {
    if (requireTextInput && text.trim() === '') return;
    if (onConfirmWithText) onConfirmWithText(text.trim(), selected);
    else onConfirm?.(selected);
    setSelected([]);
    setText('');
    onClose();
  };

  const showText = textInputLabel !== undefined || requireTextInput;

  return (
    <Dialog title={title} label={title} onClose={onClose}>
      {description && <p className="dialog-description">{description}</p>}
      {showText && (
        <label className="field">
          {textInputLabel && <span className="field-label">{textInputLabel}</span>}
          <input
            className="form-input"
            type={textInputType}
            value={text}
            placeholder={textInputPlaceholder}
            autoFocus
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                submit();
              }
            }}
          />
        </label>
      )}
      {items.length > 0 && (
        <ul className="input-items">
          {items.map((item) => {
            const on = selected.includes(item.id);
            return (
              <li key={item.id}>
                <button
                  type="button"
                  className={`input-item${item.disabled ? ' is-disabled' : ''}${on ? ' is-selected' : ''}`}
                  aria-pressed={on}
                  aria-disabled={item.disabled || undefined}
                  title={item.disabled ? item.disabledReason : undefined}
                  onClick={() => toggle(item)}
                >
                  {on ? <SquareCheck size={16} aria-hidden /> : <Square size={16} aria-hidden />}
                  <span className="input-item-label">{item.label}</span>
                  {item.disabled && item.disabledReason && (
                    <span className="input-item-reason">{item.disabledReason}</span>
                  )}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <DialogActions
        onCancel={onClose}
        confirm={
          <button type="button" className="btn btn-primary" disabled={!canConfirm} onClick={submit}>
            {confirmLabel}
          </button>
        }
      />
    </Dialog>
  );
}
