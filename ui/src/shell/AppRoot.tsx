import { useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { ConfirmDialog, useConfirm } from '../shared/confirm';
import { ToastStack, useToasts } from '../shared/toasts';
import { FolderFilesView } from '../specialties/FolderFilesView';
import { useLibraryDomains } from '../specialties/libraryDomains';
import { specialtyModalProps, useSpecialtyViews } from '../specialties/useSpecialtyViews';
import { UpdateBanners, useCheckErrorDismissal } from '../update/UpdateBanners';
import { useAppUpdate } from '../update/useAppUpdate';
import { Header } from './Header';
import { ModalHost } from './ModalHost';

export interface AppRootProps {
  /** The version request when the caller started it before mounting. */
  versionRequest?: Promise<string>;
}

export function AppRoot({ versionRequest }: AppRootProps = {}) {
  const update = useAppUpdate();
  const updateError = useCheckErrorDismissal(update.checkError);
  const [appVersion, setAppVersion] = useState<string | null>(null);
  // Library: the domain list (templates, snippets, pipelines and prompts join it with the library).
  const [domains] = useLibraryDomains();
  const { toasts, showToast, dismissToast } = useToasts();
  const { confirm, dialogProps } = useConfirm();
  // Workspace view and dialog targets of the domain, file, session and case views. The vault
  // path (settings) and the vault index (sidebar) join here when those views exist.
  const vaultPath: string | null = null;
  const specialtyViews = useSpecialtyViews({ vaultPath, vaultIndex: null, domains, showToast, confirm });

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
          {specialtyViews.folderView && (
            <FolderFilesView
              target={specialtyViews.folderView}
              vaultPath={vaultPath}
              refreshVault={specialtyViews.refresh}
              onBack={specialtyViews.closeFolderView}
              onSessionRenamed={specialtyViews.onSessionRenamed}
            />
          )}
        </div>
      </main>
      <ToastStack toasts={toasts} onDismiss={dismissToast} />
      <ConfirmDialog {...dialogProps} />
      <ModalHost vaultPath={vaultPath} domains={domains} {...specialtyModalProps(specialtyViews)} />
    </div>
  );
}
