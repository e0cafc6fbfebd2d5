import { useCallback, useEffect, useMemo, useState } from 'react';
import { defaultLibrary } from '../library/defaultLibrary';
import { ProductConfig } from '../defaults/productConfig';
import { usePrivacyGuardRegistration } from '../privacy/leakConfirmer';
import { pickOverviewEpisode } from '../persons/overview';
import type { OverviewTarget } from '../persons/usePersonOverview';
import { valueText } from '../prompts/formData';
import { extractWorkCapacityForReport } from '../reports/workCapacity';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import { failureText } from '../shared/errorText';
import { ToastStack, useToasts } from '../shared/toasts';
import { useAddSpecialty } from '../specialties/useAddSpecialty';
import { useCaseActions } from '../specialties/useCaseActions';
import { openPath } from '../specialties/api';
import { primarySpecialtyName } from '../specialties/specialtyList';
import type { EpisodeRef } from '../specialties/targets';
import { useFolderView } from '../specialties/useFolderView';
import { useNewConsultation } from '../specialties/useNewConsultation';
import { useDocumentImport, type WindowDrop } from '../specialties/useDocumentImport';
import { audioZoneTakesDrop } from '../recording/AudioDropZone';
import { entryIdAtDropPoint } from '../tracking/dropPoint';
import { useVaultRefresh } from '../specialties/viewDeps';
import { getLaunchVault, joinPath } from '../vault/api';
import { useVaultIndexStore } from '../vault/useVaultIndexStore';
import { useVaultMigrationOffer } from '../vault/useVaultMigrationOffer';
import { useVaultPath, vaultFolder } from '../shared/vaultPath';
import { QuestionHost } from '../dossier/QuestionHost';
import { useQuestionContext } from '../dossier/targets';
import { useTrackingDialogs } from '../tracking/useTrackingDialogs';
import { SettingsRootDialogs, useSettingsRoot } from './SettingsRoot';
import { activeGenerationProfile } from '../pipelines/profile';
import { UpdateBanners, useCheckErrorDismissal } from '../update/UpdateBanners';
import { useAppUpdate } from '../update/useAppUpdate';
import { askAppVersion } from '../shared/askVersion';
import { Header, PrivateModeBanner, profileChoice, type HeaderControls } from './Header';
import { LiveReportPanel } from './LiveReportPanel';
import { useModals, type ModalKind } from './modals';
import { preloadViews } from '../shared/lazyView';
import {
  AddTodoView,
  AppointmentCalendarView,
  DocumentImportView,
  FolderFilesViewLazy,
  HealthTrackingView,
  MemoryReviewView,
  ModalHostView,
  PersonOverviewView,
  ReferralView,
  TimeTrackingView,
  VaultIndexSidebarView as VaultIndexSidebar,
} from './views';
import { DISCARD_REQUEST, useItemActions } from './useItemActions';
import { CloudCreditDialogs } from '../credit/CloudCreditDialogs';
import { useCloudCredentialHandOver } from '../credit/handOver';
import { useCloudCredit } from '../credit/useCloudCredit';
import { selectionScope } from '../selection/prompts';
import { useSelectionActions } from '../selection/useSelectionActions';
import { useMemoryFeature } from '../memory/useMemory';
import { useTodoCounts, useTodoFeature } from '../todos/useTodos';
import { useErrorLine, useReportWorkspace } from '../reports/useReportWorkspace';
import { LazyConsultationWorkspace as ConsultationWorkspace } from '../workspace/LazyConsultationWorkspace';
import { useConsultationForm } from '../workspace/useConsultationForm';
import { useConsultationView } from '../workspace/useConsultationView';

export interface AppRootProps {
  /** The version request when the caller started it before mounting. */
  versionRequest?: Promise<string>;
}

export function AppRoot({ versionRequest }: AppRootProps = {}) {
  const update = useAppUpdate();
  const updateError = useCheckErrorDismissal(update);
  const [version] = useState(() => versionRequest ?? askAppVersion());
  // The vault: the chosen folder or else the default vault; the settings dialog joins the sidebar's button in setting it.
  const { vaultPath, setVaultPath, selectVaultFolder } = useVaultPath();
  // The `--vault` folder; undefined until the back end has said, so that no frame names the wrong vault.
  const [launchVault, setLaunchVault] = useState<string | null | undefined>(undefined);
  const { toasts, showToast, dismissToast } = useToasts();
  // Settings and library, loaded again from each vault chosen.
  const config = useSettingsRoot({ vaultPath, setVaultPath, showToast });
  const specialties = config.library.library.specialties;
  const primary = primarySpecialtyName(specialties);
  const llm = config.settings.settings.llm;
  const activeCallProfile = useCallback(() => activeGenerationProfile(llm), [llm]);
  const { confirm, dialogProps } = useConfirm();
  // Cloud credit: the page's one credit state, its check around cloud calls and the proxy credential in the settings.
  const cloud = useCloudCredit();
  useCloudCredentialHandOver(cloud.credential, config.settings);
  // Names left in an outgoing text are sent only when the user says so here.
  usePrivacyGuardRegistration(confirm, cloud.controller);
  const { modals, openModal, closeModal } = useModals();
  const onVaultError = useCallback((message: string) => showToast(message, 'error'), [showToast]);
  const vault = useVaultIndexStore({ vaultPath, onError: onVaultError, defaultSpecialty: primary });
  const refresh = useVaultRefresh(vault.refreshVault);
  const deps = { vaultPath, showToast, refresh, openModal };
  useVaultMigrationOffer({ vaultPath, confirm, refreshVault: refresh, showToast });
  const folder = useFolderView();
  const { openAddSpecialty } = useAddSpecialty({ ...deps, vaultIndex: vault.vaultIndex, specialties });
  const { openNewConsultation } = useNewConsultation({ ...deps, openConsultationFiles: folder.openConsultationFiles });
  // Dossier questions: the sidebar's, the case rows' and the organisations' "Ask Question".
  const questions = useQuestionContext(primary);
  const caseActions = useCaseActions({ ...deps, specialties, confirm, onAskQuestion: questions.askAbout });
  const openCompanyDetail = useCallback((company: string) => openModal({ kind: 'companyDetail', company, onSaved: null }), [openModal]);
  // The library's profession types until the library store holds them.
  const [professionTypes] = useState(() => defaultLibrary().professionTypes);
  const [overview, setOverview] = useState<OverviewTarget | null>(null);

  // The consultation form, read by the report's follow-ups, the to-do dialogs and the item actions.
  const form = useConsultationForm(primary);
  const { formData, setFormData } = form;
  const formDetails = useCallback(
    () => ({ date: valueText(formData.date), companyName: valueText(formData.company_name) }),
    [formData.date, formData.company_name],
  );
  // One error line for the workspace: generation, saving and the item actions write it (the memory review tells its own failures).
  const errorLine = useErrorLine();
  const memory = useMemoryFeature({ vaultPath, settings: config.settings.settings });
  const personFolders = useMemo(() => Object.keys(vault.vaultIndex), [vault.vaultIndex]);
  const todoCounts = useTodoCounts(vaultPath, personFolders);
  const report = useReportWorkspace({
    vaultPath,
    errorLine,
    currentReport: vault.currentReport,
    setCurrentReport: vault.setCurrentReport,
    refresh,
    formDetails,
    saveTodoFile: todoCounts.saveTodoFile,
    openOverview: setOverview,
    onReportSaved: memory.onReportSaved,
    sickLeaveTracking: ProductConfig.features.sickLeaveTracking,
    llm,
  });
  const { showReport } = report;
  const todos = useTodoFeature({
    vaultPath,
    counts: todoCounts,
    currentReport: vault.currentReport,
    setCurrentReport: vault.setCurrentReport,
    screenText: report.text,
    setScreenText: report.setText,
    showDocument: useCallback((text: string) => showReport(text, ''), [showReport]),
    form: formData,
    onWarning: useCallback((m: string) => showToast(m, 'warning'), [showToast]),
  });
  // Rephrase and Explain: one action for every editor, with the consultation form's names.
  const selection = useSelectionActions({
    activeProfile: activeCallProfile,
    guardScope: () => selectionScope({ vaultPath, form: formData, reportPatient: vault.currentReport?.patient }),
  });
  const consult = useConsultationView({
    vaultPath, form, config, vault, report, refresh, confirm, showToast, openModal, openOverview: setOverview,
    ensureCredit: cloud.ensureCredit, refreshCredit: cloud.refresh, onReportSaved: memory.onReportSaved,
    selectionExtensionFor: selection.selectionExtensionFor, onAddReferral: todos.onAddReferral, onAddTodo: todos.onAddTodo,
  });
  const { generation, save } = consult;
  const items = useItemActions({
    vaultPath, vault, report, refresh, showToast, confirm, openModal, closeModal,
    onReportOpened: folder.closeFolderView,
    setFormDate: useCallback((date: string) => setFormData((f) => ({ ...f, date })), [setFormData]),
    onEpisodeRenamed: consult.followEpisodeRename,
  });
  const [fullscreen, setFullscreen] = useState(false);
  const confirmDiscard = useCallback(
    () => confirm({ ...DISCARD_REQUEST, message: 'What you typed in this dialog is lost if you close it.' }),
    [confirm],
  );
  const onModalClose = useCallback((kind: ModalKind) => closeModal(kind), [closeModal]);
  // The form's organisation follows a rename of it.
  const onCompanyRenamed = useCallback(
    (oldName: string, newName: string) => setFormData((f) => (valueText(f.company_name) === oldName ? { ...f, company_name: newName } : f)),
    [setFormData],
  );
  const openReport = vault.currentReport;
  const saveReport = () => void (openReport ? report.updateReport() : save.startSaveToVault());
  const fullscreenEditor = fullscreen
    ? {
        text: report.text, onChange: report.setText, reportFile: openReport?.filename ?? null,
        saveState: report.saveState, progress: generation.progress, pipelineRunning: generation.pipeline.status.running, onSave: saveReport,
        selectionExtensions: selection.selectionExtensionFor('fs_report'), onClose: () => setFullscreen(false),
      }
    : null;

  // The opener takes a whole path: the vault's folder on disk, the default vault's too.
  const openEpisodeFolder = useCallback(
    async (ref: EpisodeRef) => {
      try {
        await openPath(await joinPath([await vaultFolder(vaultPath), ref.patient, ref.specialty, ref.episode]), vaultPath);
      } catch (e) {
        showToast(failureText('open the folder', e), 'error');
      }
    },
    [vaultPath, showToast],
  );
  const toggleVault = useCallback(() => vault.setShowVault(!vault.showVault), [vault]);
  // A folder view names folders of the vault it was opened in.
  const { closeFolderView } = folder;
  useEffect(() => closeFolderView(), [vaultPath, closeFolderView]);

  // Health tracking shows the episode the consultation form was last filled from, or a session opened since.
  const session = folder.folderView?.type === 'episode_files' ? folder.folderView : null;
  const tracking = useTrackingDialogs(vaultPath, consult.episode, session);
  // Files dropped on the window go to the document import unless a tracking entry or the audio drop zone takes them.
  const trackingOpen = tracking.health.isOpen;
  const drops = useDocumentImport({
    vaultPath, activeProfile: activeCallProfile, refresh, showToast,
    takenElsewhere: useCallback((drop: WindowDrop) => (trackingOpen && entryIdAtDropPoint(drop.position) !== null) || audioZoneTakesDrop(drop), [trackingOpen]),
  });

  // Persons and the calendar. Opening a report from them goes through the open-report handler.
  const [calendarOpen, setCalendarOpen] = useState(false);
  const openReportAt = useCallback(
    (patient: string, episode: string, filename: string, specialty: string) => void items.openReport({ patient, episode, specialty }, filename),
    [items],
  );
  const openPersonOverview = useCallback(
    (patient: string) => {
      const pick = pickOverviewEpisode(vault.vaultIndex[patient], primary);
      if (pick) setOverview({ patient, ...pick, openedFor: 'pre-consult' });
    },
    [vault.vaultIndex, primary],
  );
  const extractFromOverview = useCallback(
    async (r: { patient: string; specialty: string; episode: string; filename: string }, companyName: string) => {
      await extractWorkCapacityForReport({ llm, vaultPath }, r, companyName);
    },
    [llm, vaultPath],
  );

  // The on-demand views arrive once the shell has painted.
  useEffect(() => preloadViews(), []);
  useEffect(() => {
    getLaunchVault().then(setLaunchVault, () => setLaunchVault(null));
  }, []);

  const { switchActiveProfile } = config.settings;
  const { togglePrivateMode } = consult;
  const choice = useMemo(() => profileChoice(llm), [llm]);
  const headerControls: HeaderControls = {
    ...choice,
    onSwitchProfile: switchActiveProfile,
    privateMode: consult.privateMode,
    onTogglePrivateMode: togglePrivateMode,
    showVault: vault.showVault,
    onToggleVault: toggleVault,
    onOpenCalendar: () => setCalendarOpen(true),
    onOpenTimeTracking: tracking.openTime,
    onOpenHealthTracking: tracking.openHealth,
    onOpenLibrary: config.openLibrary,
    onOpenSettings: config.openSettings,
    credit: { me: cloud.me, loading: cloud.loading, onClick: cloud.openTopUp },
  };

  return (
    <div className="app">
      <Header
        versionRequest={version}
        vaultPath={vaultPath ?? launchVault}
        privacyMode={config.settings.settings.privacyMode}
        controls={headerControls}
      />
      {consult.privateMode && <PrivateModeBanner />}
      <UpdateBanners
        update={update}
        errorDismissed={updateError.dismissed}
        onDismissError={updateError.dismiss}
      />
      <main className="app-main">
        {vault.showVault && (
          <VaultIndexSidebar
            filteredVaultIndex={vault.filteredVaultIndex}
            searchQuery={vault.searchQuery}
            setSearchQuery={vault.setSearchQuery}
            expandedPersons={vault.expandedPersons}
            expandedSpecialties={vault.expandedSpecialties}
            expandedEpisodes={vault.expandedEpisodes}
            expandedCases={vault.expandedCases}
            togglePerson={vault.togglePerson}
            toggleSpecialty={vault.toggleSpecialty}
            toggleEpisode={vault.toggleEpisode}
            toggleCase={vault.toggleCase}
            collapseAll={vault.collapseAll}
            currentReport={vault.currentReport}
            vaultPath={vaultPath}
            onRefresh={refresh}
            onSelectVaultFolder={selectVaultFolder}
            onOpenSpecialty={folder.openSpecialtyFiles}
            onOpenConsultation={folder.openConsultationFiles}
            onAddSpecialty={openAddSpecialty}
            onCreateCase={caseActions.openNewCase}
            onNewConsultation={openNewConsultation}
            onLinkToCase={caseActions.openLinkToCase}
            onOpenFolder={openEpisodeFolder}
            onEditCase={caseActions.openEditCase}
            onDeleteCase={caseActions.deleteCaseOf}
            vaultIndex={vault.vaultIndex}
            onOpenCompanyDetail={openCompanyDetail}
            onOpenReport={items.openReport}
            onRenameReport={items.renameReport}
            onMoveReport={items.moveReport}
            onDeleteReport={items.deleteReport}
            onDeletePerson={items.deletePerson}
            onNewEpisode={items.newEpisode}
            onEditEpisode={items.editEpisode}
            onAddCorrespondence={items.openCorrespondence}
            onAddMedicalHistory={items.openMedicalHistory}
            onManageReferences={items.openLinkedEpisodes}
            onMoveEpisode={items.moveEpisode}
            onCloseEpisode={items.closeEpisode}
            onReopenEpisode={items.reopenEpisode}
            onDeleteEpisode={items.deleteEpisode}
            onCreatePerson={() => openModal({ kind: 'person' })}
            onOpenPersonDetail={(patient) => openModal({ kind: 'person', patient })}
            onOpenPersonOverview={openPersonOverview}
            onAskQuestion={questions.askAboutItem}
            onAskCaseQuestion={caseActions.askAboutCase}
            onAskQuestionCompany={questions.askAboutCompany}
            onAskQuestionDepartment={questions.askAboutDepartment}
            todoCounts={todos.todoCounts}
            referralCounts={todos.referralCounts}
            onOpenTodoFile={todos.onOpenTodoFile}
            onSelectMemoryProposal={memory.onSelectMemoryProposal}
            memoryReloadKey={memory.listReload}
            /* The form comes forward when it is filled, also from behind a folder view. */
            onFillFromPerson={(patient) => {
              folder.closeFolderView();
              consult.selectPerson(patient);
            }}
            onFillFromEpisode={(ref) => {
              folder.closeFolderView();
              consult.openEpisode(ref);
            }}
            onTranscribeRecording={(person, specialty, episode, file) => void consult.onTranscribeRecording(person, specialty, episode, file)}
            /* save: the reports in progress above the tree */
            inProgress={{ credentials: config.settings.settings.llm.credentials, onOpenReport: items.openReport, onRemoveReport: items.deleteReport, onNotify: showToast }}
          />
        )}
        <div className="cw">
          {folder.folderView && (
            <FolderFilesViewLazy
              target={folder.folderView}
              vaultPath={vaultPath}
              refreshVault={refresh}
              onBack={folder.closeFolderView}
              onConsultationRenamed={folder.onConsultationRenamed}
            />
          )}
          {!folder.folderView && (
            <ConsultationWorkspace {...consult.workspace}>
              <LiveReportPanel
                result={report.text}
                onResultChange={report.setText}
                onNotify={showToast}
                thinking={report.thinking}
                pipelineTrace={generation.pipeline.trace}
                currentReport={openReport}
                isSaving={report.saveState !== 'idle'}
                saveState={report.saveState}
                progress={generation.progress}
                pipelineRunning={generation.pipeline.status.running}
                onSave={saveReport}
                onSaveAsNew={openReport ? () => void save.startSaveToVault() : null}
                onRelease={openReport?.status === 'ready_for_review' ? () => void report.releaseReport() : null}
                onDeleteDraft={
                  openReport?.status === 'ready_for_review' ? () => void items.deleteReport(openReport, openReport.filename) : null
                }
                onCancelGeneration={
                  openReport?.status === 'generating' ? () => void report.forceStopGeneration(generation.cancelBackgroundGeneration) : null
                }
                onFullscreen={() => setFullscreen(true)}
                makeSelectionExt={selection.selectionExtensionFor('report')}
                onAddReferral={todos.onAddReferral}
              />
            </ConsultationWorkspace>
          )}
        </div>
      </main>
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <CloudCreditDialogs cloud={cloud} />
      {selection.popup}
      <ConfirmDialog {...dialogProps} />
      {calendarOpen && (
        <AppointmentCalendarView isOpen vaultPath={vaultPath} onClose={() => setCalendarOpen(false)} onOpenReport={openReportAt} />
      )}
      {overview && (
        <PersonOverviewView
          target={overview}
          vaultPath={vaultPath}
          primarySpecialty={primary}
          onClose={() => setOverview(null)}
          onOpenReport={openReportAt}
          onNotify={showToast}
          onExtractWorkCapacity={extractFromOverview}
        />
      )}
      {tracking.health.isOpen && <HealthTrackingView {...tracking.health} vaultPath={vaultPath} onNotify={showToast} />}
      {tracking.time.isOpen && <TimeTrackingView {...tracking.time} vaultPath={vaultPath} onNotify={showToast} />}
      {drops.pending && (
        <DocumentImportView
          paths={drops.pending.paths}
          refused={drops.pending.refused}
          vaultIndex={vault.vaultIndex}
          specialties={specialties}
          workingOn={consult.episode}
          protectsNames={config.settings.settings.privacyMode !== 'open'}
          busy={drops.busy}
          onCancel={drops.cancel}
          onSave={(files, target, choice) => void drops.save(files, target, choice)}
        />
      )}
      {/* The memory review and the to-do dialogs. */}
      {memory.dialog.review && <MemoryReviewView {...memory.dialog} />}
      {todos.dialogs.todo.isOpen && <AddTodoView {...todos.dialogs.todo} />}
      {todos.dialogs.referral.isOpen && <ReferralView {...todos.dialogs.referral} />}
      <QuestionHost questions={questions} vaultPath={vaultPath} llm={config.settings.settings.llm} library={config.library.library} />
      <SettingsRootDialogs dialogs={config.dialogs} versionRequest={version} update={update} cloud={cloud} defaultVault={launchVault ?? null} />
      {(modals.length > 0 || generation.openPreview !== null || fullscreenEditor !== null) && (
        <ModalHostView
          modals={modals}
          onClose={onModalClose}
          preview={generation.openPreview}
          fullscreenEditor={fullscreenEditor}
          vaultPath={vaultPath}
          refreshVault={refresh}
          specialties={specialties}
          professionTypes={professionTypes}
          onCompanyRenamed={onCompanyRenamed}
          openModal={openModal}
          vaultIndex={vault.vaultIndex}
          onNotify={showToast}
          confirmDiscard={confirmDiscard}
          onPersonSaved={refresh}
          activeProfile={activeCallProfile}
        />
      )}
    </div>
  );
}
