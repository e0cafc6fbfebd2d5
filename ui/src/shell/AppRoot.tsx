import { useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { usePrivacyGuardRegistration } from '../privacy/leakConfirmer';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import { ToastStack, useToasts } from '../shared/toasts';
import { FolderFilesView } from '../specialties/FolderFilesView';
import { useLibrarySpecialties } from '../specialties/librarySpecialties';
import { useAddSpecialty } from '../specialties/useAddSpecialty';
import { useCaseActions } from '../specialties/useCaseActions';
import { useFolderView } from '../specialties/useFolderView';
import { useNewConsultation } from '../specialties/useNewConsultation';
import { useVaultRefresh } from '../specialties/viewDeps';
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
  // The vault path (settings) and the vault index (sidebar) join here when those views exist.
  const vaultPath: string | null = null;
  // Library: the specialty list (templates, snippets, pipelines and prompts join it with the library).
  const [specialties] = useLibrarySpecialties();
  const { toasts, showToast, dismissToast } = useToasts();
  const { confirm, dialogProps } = useConfirm();
  // Names left in an outgoing text are sent only when the user says so here.
  usePrivacyGuardRegistration(confirm);
  const { modals, openModal, closeModal } = useModals();
  const refresh = useVaultRefresh();
  // The specialty, consultation and case views open their dialogs through the modal entries;
  // their entry points go to the vault sidebar, which joins here.
  const deps = { vaultPath, showToast, refresh, openModal };
  const folder = useFolderView();
  useAddSpecialty({ ...deps, vaultIndex: null, specialties });
  useNewConsultation({ ...deps, openConsultationFiles: folder.openConsultationFiles });
  useCaseActions({ ...deps, specialties, confirm });

  useEffect(() => {
    (versionRequest ?? invoke<string>('plugin:app|version')).then(setAppVersion, () => {});
  }, [versionRequest]);

  return (
    <div className="app">
      <Header appVersion={appVersion} />
      <UpdateBanners
        update={update}
        errorDismissed={updateError.dismissed}
        onDismissError={updateError.dismiss}
      />
      <main className="app-main">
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
      <ModalHost modals={modals} onClose={closeModal} vaultPath={vaultPath} refreshVault={refresh} specialties={specialties} />
    </div>
  );
}
