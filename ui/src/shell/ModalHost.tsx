import { CompanyDetailDialog } from '../companies/CompanyDetailDialog';
import { NewCompanyPrompt } from '../companies/NewCompanyPrompt';
import { EditEpisodeDialog } from '../episodes/EditEpisodeDialog';
import { CorrespondenceDialog, MedicalHistoryDialog } from '../episodes/LetterDialogs';
import { LinkedEpisodesDialog } from '../episodes/LinkedEpisodesDialog';
import { MoveItemDialog } from '../episodes/MoveItemDialog';
import type { OpenPreview } from '../generation/preview';
import type { ActiveProfile } from '../shared/modelProfile';
import { localDate } from '../shared/dates';
import { InputDialog } from '../shared/InputDialog';
import { personName } from '../shared/names';
import type { ToastType } from '../shared/toasts';
import type { VaultIndex } from '../vault/types';
import type { EpisodeRef } from '../specialties/targets';
import { FullscreenReportEditor, type FullscreenReportEditorProps } from './FullscreenReportEditor';
import type { ModalKind, ModalOf, Modal, OpenModal } from './modals';
import { PromptPreview } from './PromptPreview';
import { PersonDialog } from '../persons/PersonDialog';
import { EditCaseDialog } from '../specialties/EditCaseDialog';
import { specialtyOptions, type SpecialtyDefinition } from '../specialties/specialtyList';
import { AddSpecialtyDialog, LinkToCaseDialog, NewCaseDialog, NewConsultationDialog } from '../specialties/SpecialtyDialogs';

export interface ModalHostProps {
  /** The open dialogs of the root's list, in any order. */
  modals: readonly Modal[];
  /** Clears the entry of a dialog that closes. */
  onClose: (kind: ModalKind) => void;
  /** The generation's preview while it is open; its own state closes it. */
  preview: OpenPreview | null;
  /** The report panel's fullscreen editor while it is open. */
  fullscreenEditor: FullscreenReportEditorProps | null;
  vaultPath: string | null;
  refreshVault: () => unknown;
  /** The library's specialty list. */
  specialties: SpecialtyDefinition[];
  /** The library's profession types: the care types an organisation can be given, suggested in the person dialog. */
  professionTypes: readonly string[];
  /** After an organisation's rename, for views that hold its old name. */
  onCompanyRenamed: (oldName: string, newName: string) => void;
  /** Opens the dialog a finished one leads to. */
  openModal: OpenModal;
  vaultIndex: VaultIndex;
  onNotify: (message: string, type?: ToastType) => unknown;
  /** Asks before a dialog's unsaved text is dropped. */
  confirmDiscard: () => Promise<boolean>;
  /** Called after the person dialog saved. */
  onPersonSaved: () => void;
  /** The active model profile: it reads a PDF attached to a letter and imports an organisation's website. */
  activeProfile: () => ActiveProfile | null;
}

/** Draws the open dialogs in their stacking order, later ones on top; the entries are the root's. */
export function ModalHost({
  modals,
  onClose,
  preview,
  fullscreenEditor,
  vaultPath,
  refreshVault,
  specialties,
  professionTypes,
  onCompanyRenamed,
  openModal,
  vaultIndex,
  onNotify,
  confirmDiscard,
  onPersonSaved,
  activeProfile,
}: ModalHostProps) {
  const find = <K extends ModalKind>(kind: K) => modals.find((m): m is ModalOf<K> => m.kind === kind);
  const close = (kind: ModalKind) => () => onClose(kind);
  const today = localDate();
  const addSpecialty = find('addSpecialty');
  const newCase = find('newCase');
  const linkToCase = find('linkToCase');
  const editCase = find('editCase');
  const newEpisode = find('newEpisode');
  const newConsultation = find('newConsultation');
  const closeEpisode = find('closeEpisode');
  const companyDetail = find('companyDetail');
  const newCompany = find('newCompany');
  const renameReport = find('renameReport');
  const moveItem = find('moveItem');
  const editEpisode = find('editEpisode');
  const references = find('episodeReferences');
  const correspondence = find('correspondence');
  const history = find('history');
  const person = find('person');
  const letterAt = (t: EpisodeRef) => ({ isOpen: true, patient: t.patient, hostSpecialty: t.specialty, episode: t.episode, vaultPath, confirmDiscard, activeProfile });
  const filed = (what: string) => async () => {
    await refreshVault();
    onNotify(what, 'success');
  };
  const organisation = companyDetail && (
    <CompanyDetailDialog
      // A new name is a new dialog: nothing of the last one's form carries over.
      key={companyDetail.company}
      isOpen
      company={companyDetail.company}
      vaultPath={vaultPath}
      professionTypes={professionTypes}
      activeProfile={activeProfile}
      onClose={close('companyDetail')}
      onSave={() => {
        void refreshVault();
        if (companyDetail.onSaved) companyDetail.onSaved();
      }}
      onRename={onCompanyRenamed}
    />
  );
  // Opened from the person dialog, the organisation dialog lies over it.
  const overPerson = person !== undefined && companyDetail !== undefined && companyDetail.onSaved !== null;
  return (
    <>
      {preview && <PromptPreview {...preview} />}
      {fullscreenEditor && <FullscreenReportEditor {...fullscreenEditor} />}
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
        onSaved={() => void refreshVault()}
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
            void refreshVault();
            newCompany.onCreated(company);
            onClose('newCompany');
            openModal({ kind: 'companyDetail', company, onSaved: null });
          }}
        />
      )}
      {!overPerson && organisation}
      {renameReport && (
        <InputDialog
          isOpen
          title="Rename Report"
          textInputLabel="Enter new filename (including .md extension):"
          textInputDefault={renameReport.target.filename}
          requireTextInput
          confirmLabel="Rename"
          onConfirmWithText={(name) => renameReport.onConfirm(name)}
          onClose={close('renameReport')}
        />
      )}
      {/* Mounted always; they show while their entry is open. */}
      <MoveItemDialog
        isOpen={Boolean(moveItem)}
        target={moveItem?.target ?? null}
        vaultIndex={vaultIndex}
        onClose={close('moveItem')}
        onConfirm={(dest) => moveItem?.onConfirm(dest)}
      />
      <EditEpisodeDialog
        isOpen={Boolean(editEpisode)}
        target={editEpisode?.target ?? null}
        vaultPath={vaultPath}
        onClose={close('editEpisode')}
        onEpisodeRenamed={(patient, specialty, oldName, newName) => editEpisode?.onEpisodeRenamed(patient, specialty, oldName, newName)}
        confirmDiscard={confirmDiscard}
        onSaved={async () => {
          onClose('editEpisode');
          await filed('Episode details saved')();
        }}
      />
      {references && (
        <LinkedEpisodesDialog
          isOpen
          {...references.target}
          vaultPath={vaultPath}
          patientEntry={vaultIndex[references.target.patient]}
          onClose={close('episodeReferences')}
          onChanged={refreshVault}
        />
      )}
      {correspondence && (
        <CorrespondenceDialog
          {...letterAt(correspondence.target)}
          specialties={specialtyOptions(specialties)}
          onClose={close('correspondence')}
          onSaved={filed('Letter saved')}
        />
      )}
      {history && (
        <MedicalHistoryDialog
          {...letterAt(history.target)}
          onClose={close('history')}
          onSaved={filed('History saved')}
        />
      )}
      {person && (
        <PersonDialog
          isOpen
          patient={person.patient}
          vaultPath={vaultPath}
          professionTypes={professionTypes}
          onClose={close('person')}
          onSave={onPersonSaved}
          confirmDiscard={confirmDiscard}
          onAddOrganisation={(onSaved) => openModal({ kind: 'companyDetail', company: '', onSaved })}
        />
      )}
      {overPerson && organisation}
    </>
  );
}
