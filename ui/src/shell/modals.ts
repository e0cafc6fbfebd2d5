// The dialogs that ModalHost draws: the root's own and those the areas open,
// one entry per open dialog.
import type { CompanyModal } from '../companies/types';
import type { EpisodeModal } from '../episodes/types';
import type { PersonModal } from '../persons/personForm';
import { useModalList, type ModalOf as EntryOf, type OpenModal as Open } from '../shared/modals';
import type { SpecialtyModal } from '../specialties/targets';

export interface NewEpisodeTarget {
  patient: string;
  specialty: string;
}
export interface CloseEpisodeTarget {
  patient: string;
  episode: string;
  specialty: string;
}

/**
 * The root's own dialogs. The prompt preview and the fullscreen report editor
 * are not among them: each is owned by the state it shows (the generation's
 * preview, the report panel's text), and ModalHost draws them from there.
 */
export type ShellModal =
  | { kind: 'newEpisode'; target: NewEpisodeTarget; onConfirm: (date: string) => void }
  | { kind: 'closeEpisode'; target: CloseEpisodeTarget; onConfirm: (date: string) => void }
  | { kind: 'renameReport'; target: { filename: string }; onConfirm: (newName: string) => void };

export type Modal = ShellModal | SpecialtyModal | CompanyModal | EpisodeModal | PersonModal;
export type ModalKind = Modal['kind'];
export type ModalOf<K extends ModalKind> = EntryOf<Modal, K>;
export type OpenModal = Open<Modal>;

/** The root's open dialogs. */
export const useModals = () => useModalList<Modal>();
