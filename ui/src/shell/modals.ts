// The dialogs that ModalHost draws: one entry per open dialog, its kind with the
// data it was opened on and what its confirmation does.
import { useCallback, useState } from 'react';
import type { FullscreenReportEditorProps } from './FullscreenReportEditor';
import type { PreviewData } from './PromptPreview';
import type { RenameTarget } from './RenamePanel';
import type { AddSpecialtyTarget, EditCaseTarget, EpisodeRef, LinkToCaseTarget } from '../specialties/targets';
import type { EditEpisodeTarget, MoveDestination, MoveTarget } from '../episodes/types';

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

export type Modal =
  | { kind: 'preview'; preview: PreviewData; canSend: boolean; onGenerateReport: () => void }
  | { kind: 'fullscreenEditor'; editor: ReportEditorState }
  | { kind: 'rename'; target: RenameTarget; onConfirm: (newName: string) => void }
  | { kind: 'addSpecialty'; target: AddSpecialtyTarget; onConfirm: (patient: string, specialties: string[]) => void }
  | { kind: 'newCase'; target: { patient: string }; onConfirm: (patient: string, name: string, specialties: string[]) => void }
  | {
      kind: 'linkToCase';
      target: LinkToCaseTarget;
      onConfirm: (target: LinkToCaseTarget, typedName: string, chosenId: string | undefined) => void;
    }
  | { kind: 'editCase'; target: EditCaseTarget }
  | { kind: 'newEpisode'; target: NewEpisodeTarget; onConfirm: (date: string) => void }
  | { kind: 'newConsultation'; target: EpisodeRef; onConfirm: (target: EpisodeRef, date: string) => void }
  | { kind: 'closeEpisode'; target: CloseEpisodeTarget; onConfirm: (date: string) => void }
  // The organisation dialog, on a name or on the empty text to create one.
  | { kind: 'companyDetail'; company: string }
  // The quick creation of a client company; onCreated gets its name before the dialog opens on it.
  | { kind: 'newCompany'; onCreated?: (name: string) => void }
  | { kind: 'renameReport'; target: { filename: string }; onConfirm: (newName: string) => void }
  // Stays open after a failed move: the handler closes it.
  | { kind: 'moveItem'; target: MoveTarget; onConfirm: (dest: MoveDestination) => void }
  | {
      kind: 'editEpisode';
      target: EditEpisodeTarget;
      onEpisodeRenamed: (patient: string, specialty: string, oldName: string, newName: string) => void;
    }
  | { kind: 'episodeReferences'; target: EpisodeRef }
  | { kind: 'correspondence'; target: EpisodeRef }
  | { kind: 'history'; target: EpisodeRef }
  // The person dialog: a folder to edit, or none to create a person.
  | { kind: 'person'; patient?: string; fillForm?: boolean };

export type ModalKind = Modal['kind'];
export type ModalOf<K extends ModalKind> = Extract<Modal, { kind: K }>;
export type OpenModal = (modal: Modal) => void;

/**
 * The root's open dialogs. Several may be open at once, one of each kind:
 * opening a kind again replaces its entry. ModalHost stacks them in its own order.
 */
export function useModals() {
  const [modals, setModals] = useState<readonly Modal[]>([]);
  const openModal = useCallback<OpenModal>((modal) => setModals((open) => [...open.filter((m) => m.kind !== modal.kind), modal]), []);
  const closeModal = useCallback((kind: ModalKind) => setModals((open) => open.filter((m) => m.kind !== kind)), []);
  return { modals, openModal, closeModal };
}
