// The dialogs of the root's host, as the views below it open them. Each area
// names the dialogs it opens, with their targets, as a union of entries; the
// root joins those unions into the one list its host draws.
import { useCallback, useState } from 'react';

/** One open dialog: its kind with the data it was opened on and what its confirmation does. */
export interface ModalEntry {
  kind: string;
}

export type OpenModal<M extends ModalEntry> = (modal: M) => void;
export type ModalOf<M extends ModalEntry, K extends M['kind']> = Extract<M, { kind: K }>;

/**
 * Open dialogs, several at once, one of each kind: opening a kind again
 * replaces its entry. The host stacks them in its own order.
 */
export function useModalList<M extends ModalEntry>() {
  const [modals, setModals] = useState<readonly M[]>([]);
  const openModal = useCallback<OpenModal<M>>((modal) => setModals((open) => [...open.filter((m) => m.kind !== modal.kind), modal]), []);
  const closeModal = useCallback((kind: M['kind']) => setModals((open) => open.filter((m) => m.kind !== kind)), []);
  return { modals, openModal, closeModal };
}
