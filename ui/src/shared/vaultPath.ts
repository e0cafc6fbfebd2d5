// The vault of the window: the folder the user chose, kept in the web view's
// storage, or else the default vault. The two are alike to every view: null
// goes to the commands as "the default vault", never as "no vault".
import { useCallback, useState } from 'react';
import { invoke } from '../bridge';
import { logger } from './logger';

/** What every vault command takes: the chosen folder, or null for the default vault. */
export type VaultPath = string | null;

/**
 * The folder on disk of the vault, the default vault's too. Only the views
 * that hand whole paths on (the opener, the transcriber) need it.
 */
export const vaultFolder = (vaultPath: VaultPath) => invoke<string>('get_vault_root', { vaultPath });

/**
 * Whether the user chose a folder. Not whether there is a vault (there always
 * is): only what a chosen folder alone gets asks this, such as the re-run of a
 * chosen vault's unfinished memory proposals.
 */
export const isChosenFolder = (vaultPath: VaultPath): vaultPath is string => vaultPath !== null && vaultPath !== '';

export const StorageKeys = { VAULT_PATH: 'ov_vault_path', SHOW_VAULT: 'ov_show_vault' } as const;

function readStored(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}
function writeStored(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    /* storage refused: the choice holds for this run only */
  }
}

export function storedVaultPath(): string | null {
  const v = readStored(StorageKeys.VAULT_PATH);
  return v ? v : null;
}

const VAULT_DIALOG_TITLE = 'Select Vault Folder (e.g. in Dropbox or iCloud)';

/** One folder from the shell's dialog, or null when the user cancels. */
export async function chooseVaultFolder(): Promise<string | null> {
  const picked = await invoke<string | string[] | null>('plugin:dialog|open', {
    options: { title: VAULT_DIALOG_TITLE, directory: true, multiple: false },
  });
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked ?? null;
}

/** The window's one vault path: the chosen folder or null, read by every view from here. */
export function useVaultPath() {
  const [vaultPath, setPath] = useState<VaultPath>(storedVaultPath);
  const setVaultPath = useCallback((path: string | null) => {
    writeStored(StorageKeys.VAULT_PATH, path ?? '');
    setPath(path || null);
  }, []);
  /** The sidebar's vault button: the choice is stored at once and used from the next command on. */
  const selectVaultFolder = useCallback(async () => {
    try {
      const picked = await chooseVaultFolder();
      if (picked) setVaultPath(picked);
    } catch (e) {
      logger.error('[Vault] Failed to select directory:', e);
    }
  }, [setVaultPath]);
  return { vaultPath, setVaultPath, selectVaultFolder };
}

/** "true" shows the sidebar, any other stored text hides it; nothing stored follows the build's setting. */
export function storedShowVault(openByDefault: boolean): boolean {
  const v = readStored(StorageKeys.SHOW_VAULT);
  return v === null ? openByDefault : v === 'true';
}
export function storeShowVault(show: boolean): void {
  writeStored(StorageKeys.SHOW_VAULT, show ? 'true' : 'false');
}
