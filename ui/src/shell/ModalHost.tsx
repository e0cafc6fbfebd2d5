import { CompanyDetailDialog } from '../companies/CompanyDetailDialog';
import { NewCompanyPrompt } from '../companies/NewCompanyPrompt';
import { InputDialog } from '../shared/InputDialog';
import { localDate } from './dates';
import { FullscreenReportEditor } from './FullscreenReportEditor';
import type { ModalKind, ModalOf, Modal, OpenModal } from './modals';
import { personName } from './names';
import { PromptPreview } from './PromptPreview';
import { RenamePanel } from './RenamePanel';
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
  /** The library's profession types, the care types an organisation can be given. */
  professionTypes?: readonly string[];
  /** After an organisation's rename, for views that hold its old name. */
  onCompanyRenamed?: (oldName: string, newName: string) => void;
  /** Opens the dialog a finished one leads to. */
  openModal?: OpenModal;
}

/** Draws the open dialogs in their stacking order, later ones on top; the entries are the root's. */
export function ModalHost({
  modals,
  onClose,
  vaultPath = null,
  refreshVault,
  specialties = [],
  professionTypes = [],
  onCompanyRenamed,
  openModal,
}: ModalHostProps) {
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
  const companyDetail = find('companyDetail');
  const newCompany = find('newCompany');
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
      {newCompany && (
        <NewCompanyPrompt
          vaultPath={vaultPath}
          onClose={close('newCompany')}
          onCreated={(company) => {
            void refreshVault?.();
            newCompany.onCreated?.(company);
            onClose?.('newCompany');
            openModal?.({ kind: 'companyDetail', company });
          }}
        />
      )}
      {companyDetail && (
        <CompanyDetailDialog
          // A new name is a new dialog: nothing of the last one's form carries over.
          key={companyDetail.company}
          isOpen
          company={companyDetail.company}
          vaultPath={vaultPath}
          professionTypes={professionTypes}
          onClose={close('companyDetail')}
          onSave={() => void refreshVault?.()}
          onRename={onCompanyRenamed}
        />
      )}
    </>
  );
}
