import type { Extension } from '@codemirror/state';
import { InputDialog } from '../shared/InputDialog';
import { localDate } from './dates';
import { FullscreenReportEditor, type SaveState } from './FullscreenReportEditor';
import { personName } from './names';
import { PromptPreview, type PreviewData } from './PromptPreview';
import { RenamePanel, type RenameTarget } from './RenamePanel';
import type { Domain } from '../specialties/domainList';
import { EditCaseDialog } from '../specialties/EditCaseDialog';
import { AddDomainDialog, LinkToCaseDialog, NewCaseDialog, NewSessionDialog } from '../specialties/SpecialtyDialogs';
import type {
  AddSpecialtyTarget,
  EditCaseTarget,
  EpisodeRef,
  LinkToCaseTarget,
} from '../specialties/useSpecialtyViews';

export interface NewEpisodeTarget {
  patient: string;
  specialty: string;
}
export interface CloseEpisodeTarget {
  patient: string;
  episode: string;
  specialty: string;
}

type Setter<T> = (value: T) => void;

export interface ModalHostProps {
  vaultPath?: string | null;
  refreshVault?: () => unknown;
  /** The library's domain list. */
  domains?: Domain[];

  showPreview?: boolean;
  setShowPreview?: Setter<boolean>;
  previewData?: PreviewData | null;
  activeProfileHasKey?: boolean;
  onGenerateReport?: () => void;

  showFullscreenEditor?: boolean;
  setShowFullscreenEditor?: Setter<boolean>;
  reportText?: string;
  setReportText?: Setter<string>;
  currentReportFile?: string | null;
  saveState?: SaveState;
  generating?: boolean;
  onSave?: () => void;
  selectionExtensions?: Extension[];

  renameModal?: RenameTarget | null;
  setRenameModal?: Setter<RenameTarget | null>;
  onRenameSubmit?: (newName: string) => void;

  addSpecialtyModal?: AddSpecialtyTarget | null;
  setAddSpecialtyModal?: Setter<AddSpecialtyTarget | null>;
  onConfirmAddSpecialties?: (patient: string, domains: string[]) => void;

  newCaseModal?: { patient: string } | null;
  setNewCaseModal?: Setter<{ patient: string } | null>;
  onConfirmCreateCase?: (patient: string, name: string, domains: string[]) => void;

  linkToCaseModal?: LinkToCaseTarget | null;
  setLinkToCaseModal?: Setter<LinkToCaseTarget | null>;
  onConfirmLinkToCase?: (target: LinkToCaseTarget, typedName: string, chosenId: string | undefined) => void;

  editCaseModal?: EditCaseTarget | null;
  setEditCaseModal?: Setter<EditCaseTarget | null>;

  newConsultationModal?: EpisodeRef | null;
  setNewConsultationModal?: Setter<EpisodeRef | null>;
  onConfirmNewConsultation?: (target: EpisodeRef, date: string) => void;

  newEpisodeModal?: NewEpisodeTarget | null;
  setNewEpisodeModal?: Setter<NewEpisodeTarget | null>;
  onConfirmNewEpisode?: (date: string) => void;

  closeEpisodeModal?: CloseEpisodeTarget | null;
  setCloseEpisodeModal?: Setter<CloseEpisodeTarget | null>;
  onConfirmCloseEpisode?: (date: string) => void;
}

/** Draws the open dialogs in their stacking order; the state that opens each is the root's. */
export function ModalHost(p: ModalHostProps) {
  const today = localDate();
  return (
    <>
      {p.showPreview && p.previewData && p.onGenerateReport && (
        <PromptPreview
          preview={p.previewData}
          canSend={p.activeProfileHasKey ?? false}
          onClose={() => p.setShowPreview?.(false)}
          onGenerateReport={p.onGenerateReport}
        />
      )}
      {p.showFullscreenEditor && p.onSave && (
        <FullscreenReportEditor
          text={p.reportText ?? ''}
          onChange={(t) => p.setReportText?.(t)}
          reportFile={p.currentReportFile ?? null}
          saveState={p.saveState ?? 'idle'}
          generating={p.generating ?? false}
          onSave={p.onSave}
          onClose={() => p.setShowFullscreenEditor?.(false)}
          selectionExtensions={p.selectionExtensions}
        />
      )}
      {p.renameModal && p.onRenameSubmit && (
        <RenamePanel target={p.renameModal} onClose={() => p.setRenameModal?.(null)} onRenameSubmit={p.onRenameSubmit} />
      )}
      {p.onConfirmAddSpecialties && (
        <AddDomainDialog
          target={p.addSpecialtyModal ?? null}
          domains={p.domains ?? []}
          onClose={() => p.setAddSpecialtyModal?.(null)}
          onConfirm={p.onConfirmAddSpecialties}
        />
      )}
      {p.onConfirmCreateCase && (
        <NewCaseDialog
          target={p.newCaseModal ?? null}
          domains={p.domains ?? []}
          onClose={() => p.setNewCaseModal?.(null)}
          onConfirm={p.onConfirmCreateCase}
        />
      )}
      {p.onConfirmLinkToCase && (
        <LinkToCaseDialog
          target={p.linkToCaseModal ?? null}
          onClose={() => p.setLinkToCaseModal?.(null)}
          onConfirm={p.onConfirmLinkToCase}
        />
      )}
      {p.setEditCaseModal && (
        <EditCaseDialog
          isOpen={Boolean(p.editCaseModal)}
          patient={p.editCaseModal?.patient ?? null}
          caseId={p.editCaseModal?.caseId ?? null}
          vaultPath={p.vaultPath ?? null}
          onClose={() => p.setEditCaseModal?.(null)}
          onSaved={() => p.refreshVault?.()}
        />
      )}
      {p.newEpisodeModal && p.onConfirmNewEpisode && (
        <InputDialog
          isOpen
          title="New Episode"
          description={`Create a new episode under ${p.newEpisodeModal.specialty} for ${personName(p.newEpisodeModal.patient)}.`}
          textInputLabel="Episode date"
          textInputType="date"
          textInputPlaceholder={today}
          requireTextInput
          confirmLabel="Create Episode"
          onConfirmWithText={(date) => p.onConfirmNewEpisode!(date)}
          onClose={() => p.setNewEpisodeModal?.(null)}
        />
      )}
      {p.onConfirmNewConsultation && (
        <NewSessionDialog
          target={p.newConsultationModal ?? null}
          onClose={() => p.setNewConsultationModal?.(null)}
          onConfirm={p.onConfirmNewConsultation}
        />
      )}
      {p.closeEpisodeModal && p.onConfirmCloseEpisode && (
        <InputDialog
          isOpen
          title="Close Episode"
          description={`Set the closing date for this episode (${personName(p.closeEpisodeModal.patient)}).`}
          textInputLabel="Closing date"
          textInputType="date"
          textInputPlaceholder={today}
          textInputDefault={today}
          requireTextInput
          confirmLabel="Close Episode"
          onConfirmWithText={(date) => p.onConfirmCloseEpisode!(date)}
          onClose={() => p.setCloseEpisodeModal?.(null)}
        />
      )}
    </>
  );
}
