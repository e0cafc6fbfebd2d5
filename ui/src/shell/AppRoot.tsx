import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { usePrivacyGuardRegistration } from '../privacy/leakConfirmer';
import { AppointmentCalendar } from '../calendar/AppointmentCalendar';
import { pickOverviewEpisode } from '../persons/overview';
import { PersonOverview } from '../persons/PersonOverview';
import type { OverviewTarget } from '../persons/usePersonOverview';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import { failureText } from '../shared/errorText';
import { ToastStack, useToasts } from '../shared/toasts';
import { FolderFilesView } from '../specialties/FolderFilesView';
import { useLibrarySpecialties } from '../specialties/librarySpecialties';
import { useAddSpecialty } from '../specialties/useAddSpecialty';
import { useCaseActions } from '../specialties/useCaseActions';
import { openPath } from '../specialties/api';
import { primarySpecialtyName } from '../specialties/specialtyList';
import type { EpisodeRef } from '../specialties/targets';
import { useFolderView } from '../specialties/useFolderView';
import { useNewConsultation } from '../specialties/useNewConsultation';
import { useVaultRefresh } from '../specialties/viewDeps';
import { getLaunchVault, joinPath } from '../vault/api';
import { useVaultIndexStore } from '../vault/useVaultIndexStore';
import { useVaultMigrationOffer } from '../vault/useVaultMigrationOffer';
import { VaultIndexSidebar } from '../vault/VaultIndexSidebar';
import { useVaultPath } from '../vault/vaultPath';
import { HealthTrackingDialog } from '../tracking/HealthTrackingDialog';
import { TimeTrackingDialog } from '../tracking/TimeTrackingDialog';
import { useTrackingDialogs } from '../tracking/useTrackingDialogs';
import { UpdateBanners, useCheckErrorDismissal } from '../update/UpdateBanners';
import { useAppUpdate } from '../update/useAppUpdate';
import { Header } from './Header';
import { ModalHost } from './ModalHost';
import { useModals } from './modals';

export interface AppRootProps {
  /** The version request when the caller started it before mounting. */
  versionRequest?: Promise<string>;
}

export function AppRoot({ versionRequest }: AppRootProps = {}) {
  const update = useAppUpdate();
  const updateError = useCheckErrorDismissal(update.checkError);
  const [appVersion, setAppVersion] = useState<string | null>(null);
  // The chosen vault; the settings dialog joins the sidebar's button in setting it.
  const { vaultPath, selectVaultFolder } = useVaultPath();
  const [launchVault, setLaunchVault] = useState<string | null>(null);
  // Library: the specialty list (templates, snippets, pipelines and prompts join it with the library).
  const [specialties] = useLibrarySpecialties();
  const { toasts, showToast, dismissToast } = useToasts();
  const { confirm, dialogProps } = useConfirm();
  // Names left in an outgoing text are sent only when the user says so here.
  usePrivacyGuardRegistration(confirm);
  const { modals, openModal, closeModal } = useModals();
  // Vault errors go to the generation panel's error line once the workspace holds one.
  const onVaultError = useCallback((message: string) => showToast(message, 'error'), [showToast]);
  const vault = useVaultIndexStore({ vaultPath, onError: onVaultError, defaultSpecialty: primarySpecialtyName(specialties) });
  const refresh = useVaultRefresh(vault.refreshVault);
  const deps = { vaultPath, showToast, refresh, openModal };
  useVaultMigrationOffer({ vaultPath, confirm, refreshVault: refresh, showToast });
  const folder = useFolderView();
  const { openAddSpecialty } = useAddSpecialty({ ...deps, vaultIndex: vault.vaultIndex, specialties });
  const { openNewConsultation } = useNewConsultation({ ...deps, openConsultationFiles: folder.openConsultationFiles });
  const caseActions = useCaseActions({ ...deps, specialties, confirm });

  const openEpisodeFolder = useCallback(
    async (ref: EpisodeRef) => {
      if (!vaultPath) return;
      try {
        await openPath(await joinPath([vaultPath, ref.patient, ref.specialty, ref.episode]), vaultPath);
      } catch {
        /* the folder stays unopened; nothing to tell */
      }
    },
    [vaultPath],
  );
  const toggleVault = useCallback(() => vault.setShowVault(!vault.showVault), [vault]);
  // A folder view names folders of the vault it was opened in.
  const { closeFolderView } = folder;
  useEffect(() => closeFolderView(), [vaultPath, closeFolderView]);

  // The episode of an open session stands for the one the consultation form is filled from.
  const session = folder.folderView?.type === 'episode_files' ? folder.folderView : null;
  const tracking = useTrackingDialogs(vaultPath, session);

  // Persons and the calendar. Opening a report from them goes through the open-report handler.
  const [calendarOpen, setCalendarOpen] = useState(false);
  const [overview, setOverview] = useState<OverviewTarget | null>(null);
  const openReport = useCallback(
    (patient: string, episode: string, filename: string, specialty: string) =>
      void vault.loadReport(patient, episode, filename, specialty).catch((e) => onVaultError(failureText('open the report', e))),
    [vault, onVaultError],
  );
  const openPersonOverview = useCallback(
    (patient: string) => {
      const pick = pickOverviewEpisode(vault.vaultIndex[patient], primarySpecialtyName(specialties));
      if (pick) setOverview({ patient, ...pick, openedFor: 'pre-consult' });
    },
    [vault.vaultIndex, specialties],
  );

  useEffect(() => {
    (versionRequest ?? invoke<string>('plugin:app|version')).then(setAppVersion, () => {});
    getLaunchVault().then(setLaunchVault, () => {});
  }, [versionRequest]);

  return (
    <div className="app">
      <Header
        appVersion={appVersion}
        vaultPath={vaultPath ?? launchVault ?? undefined}
        showVault={vault.showVault}
        onToggleVault={toggleVault}
        onOpenHealthTracking={tracking.openHealth}
        onOpenTimeTracking={tracking.openTime}
        onOpenCalendar={() => setCalendarOpen(true)}
      />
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
            onCreatePerson={() => openModal({ kind: 'person' })}
            onOpenPersonDetail={(patient) => openModal({ kind: 'person', patient })}
            onOpenPersonOverview={openPersonOverview}
          />
        )}
        {/* The report panel, person, episode and question actions join the sidebar with their views. */}
        <div className="cw">
          {folder.folderView && (
            <FolderFilesView
              target={folder.folderView}
              vaultPath={vaultPath}
              refreshVault={refresh}
              onBack={folder.closeFolderView}
              onConsultationRenamed={folder.onConsultationRenamed}
            />
          )}
        </div>
      </main>
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ConfirmDialog {...dialogProps} />
      <AppointmentCalendar isOpen={calendarOpen} vaultPath={vaultPath} onClose={() => setCalendarOpen(false)} onOpenReport={openReport} />
      <PersonOverview
        target={overview}
        vaultPath={vaultPath}
        primarySpecialty={primarySpecialtyName(specialties)}
        onClose={() => setOverview(null)}
        onOpenReport={openReport}
        onNotify={showToast}
      />
      <HealthTrackingDialog {...tracking.health} vaultPath={vaultPath} onNotify={showToast} />
      <TimeTrackingDialog {...tracking.time} vaultPath={vaultPath} onNotify={showToast} />
      <ModalHost modals={modals} onClose={closeModal} vaultPath={vaultPath} refreshVault={refresh} specialties={specialties} />
    </div>
  );
}
