import type { Extension } from '@codemirror/state';
import { InputDialog } from '../shared/InputDialog';
import { localDate } from './dates';
import { FullscreenReportEditor, type SaveState } from './FullscreenReportEditor';
import { personName } from './names';
import { PromptPreview, type PreviewData } from './PromptPreview';
import { RenamePanel, type RenameTarget } from './RenamePanel';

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
  vaultPath?: string;
  refreshVault?: () => void;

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
