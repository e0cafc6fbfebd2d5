// What the root gives every specialty, consultation and case hook.
import { useCallback } from 'react';
import type { ToastType } from '../shared/toasts';
import { logger } from '../shared/logger';
import type { OpenModal } from '../shared/modals';
import type { VaultPath } from './api';
import type { SpecialtyModal } from './targets';

export interface ViewDeps {
  vaultPath: VaultPath;
  showToast: (message: string, type?: ToastType) => unknown;
  /** Reloads the vault index; a failure is logged, never shown. */
  refresh: () => Promise<void>;
  openModal: OpenModal<SpecialtyModal>;
}

/** Wraps the root's vault reload: a failure is logged, never shown. */
export function useVaultRefresh(refreshVault: () => unknown): () => Promise<void> {
  return useCallback(async () => {
    try {
      await refreshVault();
    } catch (e) {
      logger.warn('[Vault] reload failed:', e);
    }
  }, [refreshVault]);
}
