// The dialogs that ModalHost draws: the root's own and those the areas open,
// one entry per open dialog.
import type { CompanyModal } from '../companies/types';
import type { EpisodeModal } from '../episodes/types';
import type { GenerationModal } from '../generation/preview';
import type { PersonModal } from '../persons/personForm';
import { useModalList, type ModalOf as EntryOf, type OpenModal as Open } from '../shared/modals';
import type { SpecialtyModal } from '../specialties/targets';
import type { FullscreenReportEditorProps } from './FullscreenReportEditor';
import type { RenameTarget } from './RenamePanel';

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
 * The report panel's editor state. It changes while the editor is open, so its
 * owner builds this entry at each render and hands it to ModalHost beside the
 * entries of useModals, rather than storing it there.
 */
export type ReportEditorState = Omit<FullscreenReportEditorProps, 'onClose'>;

/** The root's own dialogs. */
export type ShellModal =
  | { kind: 'fullscreenEditor'; editor: ReportEditorState }
  | { kind: 'rename'; target: RenameTarget; onConfirm: (newName: string) => void }
  | { kind: 'newEpisode'; target: NewEpisodeTarget; onConfirm: (date: string) => void }
  | { kind: 'closeEpisode'; target: CloseEpisodeTarget; onConfirm: (date: string) => void }
  | { kind: 'renameReport'; target: { filename: string }; onConfirm: (newName: string) => void };

export type Modal = ShellModal | GenerationModal | SpecialtyModal | CompanyModal | EpisodeModal | PersonModal;
export type ModalKind = Modal['kind'];
export type ModalOf<K extends ModalKind> = EntryOf<Modal, K>;
export type OpenModal = Open<Modal>;

/** The root's open dialogs. */
export const useModals = () => useModalList<Modal>();
