// The root's settings and library: both stores, their two dialogs, and the
// clean-up of orphaned generations at start and on every change of vault.
import { useCallback, useEffect, useState } from 'react';
import { invoke } from '../bridge';
import { useLibraryStore } from '../library/useLibraryStore';
import { loadServerPromptSelection, saveServerPromptSelection, type ServerPromptSelection } from '../prompts/serverPrompt';
import type { CloudCredit } from '../credit/useCloudCredit';
import type { ToastType } from '../shared/toasts';
import type { AppUpdate } from '../update/useAppUpdate';
import { lazyView } from '../shared/lazyView';
import { useAppVersion } from '../shared/appVersion';
import { useSettingsStore } from '../settings/useSettingsStore';

const SettingsDialog = lazyView(() => import('./SettingsDialog').then((m) => m.SettingsDialog));
const LibraryDialog = lazyView(() => import('../library/LibraryDialog').then((m) => m.LibraryDialog));

interface CleanupResult {
  recovered: number;
  redactedKeys: number;
  failedRedactions: number;
}

export function cleanupNotice(r: CleanupResult): string | null {
  if (r.failedRedactions > 0)
    return `${r.failedRedactions} saved job file still contains an API key that could not be removed. Rotate the key in Settings.`;
  if (r.redactedKeys > 0)
    return `Removed stored API key(s) from ${r.redactedKeys} file(s) in your vault. They were readable on disk — rotate them in Settings.`;
  return null;
}

function useOrphanCleanup(vaultPath: string | null, notify: (message: string, type: ToastType) => void) {
  useEffect(() => {
    let live = true;
    invoke<CleanupResult>('cleanup_orphan_generations', { vaultPath: vaultPath || null }).then(
      (r) => {
        const notice = live && r ? cleanupNotice(r) : null;
        if (notice) notify(notice, 'error');
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [vaultPath, notify]);
}

export interface SettingsRootOptions {
  vaultPath: string | null;
  setVaultPath: (path: string | null) => void;
  showToast: (message: string, type: ToastType) => void;
}

export function useSettingsRoot({ vaultPath, setVaultPath, showToast }: SettingsRootOptions) {
  const onKeyringError = useCallback((m: string) => showToast(m, 'error'), [showToast]);
  const settings = useSettingsStore({ vaultPath, setVaultPath, onKeyringError });
  const library = useLibraryStore({ vaultPath });
  const [open, setOpen] = useState<'settings' | 'library' | null>(null);
  const [serverPrompt, setServerPrompt] = useState<ServerPromptSelection | null>(() => loadServerPromptSelection());
  useOrphanCleanup(vaultPath, showToast);
  const { openLibrary } = library;
  const openLibraryDialog = useCallback(() => {
    openLibrary();
    setOpen('library');
  }, [openLibrary]);
  const useServerPrompt = useCallback((s: ServerPromptSelection) => {
    saveServerPromptSelection(s);
    setServerPrompt(s);
  }, []);
  // The workspace's "Use local templates".
  const clearServerPrompt = useCallback(() => {
    saveServerPromptSelection(null);
    setServerPrompt(null);
  }, []);
  return {
    settings,
    library,
    serverPrompt,
    clearServerPrompt,
    openSettings: useCallback(() => setOpen('settings'), []),
    openLibrary: openLibraryDialog,
    dialogs: { open, setOpen, settings, library, serverPrompt, useServerPrompt, openLibraryDialog },
  };
}

export type SettingsRootDialogs = ReturnType<typeof useSettingsRoot>['dialogs'];

export function SettingsRootDialogs({
  dialogs: d,
  versionRequest,
  update,
  cloud,
  defaultVault,
}: {
  dialogs: SettingsRootDialogs;
  versionRequest: Promise<string>;
  update?: AppUpdate;
  cloud?: CloudCredit;
  /** The `--vault` folder the app was started on, or null. */
  defaultVault: string | null;
}) {
  const close = () => d.setOpen(null);
  const appVersion = useAppVersion(versionRequest);
  return (
    <>
      {d.open === 'settings' && (
        <SettingsDialog
          settings={d.settings.settings}
          loading={d.settings.loading}
          cloudKnown={d.settings.cloudKnown}
          onClose={close}
          onSave={async (values) => {
            if (await d.settings.saveSettings(values)) close();
          }}
          onOpenLibrary={d.openLibraryDialog}
          appVersion={appVersion}
          update={update}
          cloud={cloud}
          defaultVault={defaultVault}
        />
      )}
      {d.open === 'library' && (
        <LibraryDialog
          lib={d.library}
          onClose={close}
          profiles={d.settings.settings.llm.profiles}
          activeServerPromptId={d.serverPrompt?.promptId ?? null}
          onUseServerPrompt={d.useServerPrompt}
        />
      )}
    </>
  );
}
