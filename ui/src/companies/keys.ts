import type { KeyboardEvent } from 'react';

/** The keys of a one-line edit: Enter confirms, Escape cancels and goes no further (not to a dialog beneath). */
export const confirmOrCancel = (confirm: () => void, cancel: () => void) => (e: KeyboardEvent) => {
  if (e.key === 'Enter') {
    e.preventDefault();
    confirm();
  } else if (e.key === 'Escape') {
    e.preventDefault();
    e.stopPropagation();
    cancel();
  }
};
