import { InputDialog } from '../shared/InputDialog';
import { localDate } from './dates';
import { FullscreenReportEditor } from './FullscreenReportEditor';
import type { ModalKind, ModalOf, Modal } from './modals';
import { personName } from './names';
import { PromptPreview } from './PromptPreview';
import { RenamePanel } from './RenamePanel';
import { PersonDialog } from '../persons/PersonDialog';
import { EditCaseDialog } from '../specialties/EditCaseDialog';
import type { SpecialtyDefinition } from '../specialties/specialtyList';
import { AddSpecialtyDialog, LinkToCaseDialog, NewCaseDialog, NewConsultationDialog } from '../specialties/SpecialtyDialogs';

export interface ModalHostProps {
  /** The open dialogs, in any order. */
  modals: readonly Modal[];
  /** Clears the entry of a dialog that closes. */
  onClose?: (kind: ModalKind) => void;
  vaultPath?: string | null;
  refreshVault?: () => unknown;
  /** The library's specialty list. */
  specialties?: SpecialtyDefinition[];
  /** The library's profession types, suggested in the person dialog. */
  professionTypes?: string[];
  /** Called after the person dialog saved. */
  onPersonSaved?: () => void;
}

/** Draws the open dialogs in their stacking order, later ones on top; the entries are the root's. */
export function ModalHost({ modals, onClose, vaultPath = null, refreshVault, specialties = [], professionTypes = [], onPersonSaved }: ModalHostProps) {
  const find = <K extends ModalKind>(kind: K) => modals.find((m): m is ModalOf<K> => m.kind === kind);
  const close = (kind: ModalKind) => () => onClose?.(kind);
  const today = localDate();
  const preview = find('preview');
  const fullscreen = find('fullscreenEditor');
  const rename = find('rename');
  const addSpecialty = find('addSpecialty');
  const newCase = find('newCase');
  const linkToCase = find('linkToCase');
  const editCase = find('editCase');
  const newEpisode = find('newEpisode');
  const newConsultation = find('newConsultation');
  const closeEpisode = find('closeEpisode');
  const person = find('person');
  return (
    <>
      {preview && (
        <PromptPreview
          preview={preview.preview}
          canSend={preview.canSend}
          onClose={close('preview')}
          onGenerateReport={preview.onGenerateReport}
        />
      )}
      {fullscreen && <FullscreenReportEditor {...fullscreen.editor} onClose={close('fullscreenEditor')} />}
      {rename && <RenamePanel target={rename.target} onClose={close('rename')} onRenameSubmit={rename.onConfirm} />}
      {addSpecialty && (
        <AddSpecialtyDialog
          target={addSpecialty.target}
          specialties={specialties}
          onClose={close('addSpecialty')}
          onConfirm={addSpecialty.onConfirm}
        />
      )}
      {newCase && (
        <NewCaseDialog target={newCase.target} specialties={specialties} onClose={close('newCase')} onConfirm={newCase.onConfirm} />
      )}
      {linkToCase && <LinkToCaseDialog target={linkToCase.target} onClose={close('linkToCase')} onConfirm={linkToCase.onConfirm} />}
      {/* Stays mounted and shows by isOpen. */}
      <EditCaseDialog
        isOpen={Boolean(editCase)}
        patient={editCase?.target.patient ?? null}
        caseId={editCase?.target.caseId ?? null}
        vaultPath={vaultPath}
        onClose={close('editCase')}
        onSaved={() => refreshVault?.()}
      />
      {newEpisode && (
        <InputDialog
          isOpen
          title="New Episode"
          description={`Create a new episode under ${newEpisode.target.specialty} for ${personName(newEpisode.target.patient)}.`}
          textInputLabel="Episode date"
          textInputType="date"
          textInputPlaceholder={today}
          requireTextInput
          confirmLabel="Create Episode"
          onConfirmWithText={(date) => newEpisode.onConfirm(date)}
          onClose={close('newEpisode')}
        />
      )}
      {newConsultation && (
        <NewConsultationDialog
          target={newConsultation.target}
          onClose={close('newConsultation')}
          onConfirm={newConsultation.onConfirm}
        />
      )}
      {closeEpisode && (
        <InputDialog
          isOpen
          title="Close Episode"
          description={`Set the closing date for this episode (${personName(closeEpisode.target.patient)}).`}
          textInputLabel="Closing date"
          textInputType="date"
          textInputPlaceholder={today}
          textInputDefault={today}
          requireTextInput
          confirmLabel="Close Episode"
          onConfirmWithText={(date) => closeEpisode.onConfirm(date)}
          onClose={close('closeEpisode')}
        />
      )}
      {person && (
        <PersonDialog
          isOpen
          patient={person.patient}
          vaultPath={vaultPath}
          professionTypes={professionTypes}
          onClose={close('person')}
          onSave={() => {
            refreshVault?.();
            onPersonSaved?.();
          }}
        />
      )}
    </>
  );
}
