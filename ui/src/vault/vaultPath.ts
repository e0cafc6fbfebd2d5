// The chosen vault folder, kept in the web view's storage; none means the default vault.
import { useCallback, useState } from 'react';
import { logger } from '../shared/logger';
import { chooseVaultFolder } from './api';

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

export function useVaultPath() {
  const [vaultPath, setPath] = useState<string | null>(storedVaultPath);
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
