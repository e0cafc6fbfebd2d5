// The offer to move a company-centric vault to the person-centric layout, made
// at start and whenever the chosen vault changes.
import { useEffect, useInsertionEffect, useRef } from 'react';
import { invoke } from '../bridge';
import type { ConfirmRequest } from '../shared/confirm';
import type { VaultPath } from '../specialties/api';
import { errorText } from '../shared/errorText';
import type { ToastType } from '../shared/toasts';

export interface VaultVersionInfo {
  version: number;
  description: string;
}

export interface MigrationResult {
  success: boolean;
  patients_migrated: number;
  companies_migrated: number;
  todos_migrated: number;
  message: string;
}

export const MIGRATION_OFFER: ConfirmRequest = {
  title: 'Migrate this vault?',
  message:
    'This vault uses the old company-centric layout. Migrating reorganises the folders into the person-centric layout. ' +
    'Company and to-do files are converted into the new layout and their old copies are removed.',
  confirmLabel: 'Migrate vault',
};

export interface MigrationOfferDeps {
  vaultPath: VaultPath;
  confirm: (req: ConfirmRequest) => Promise<boolean>;
  refreshVault: () => void;
  showToast: (message: string, type?: ToastType) => void;
}

export function useVaultMigrationOffer({ vaultPath, confirm, refreshVault, showToast }: MigrationOfferDeps) {
  const deps = useRef({ confirm, refreshVault, showToast });
  useInsertionEffect(() => {
    deps.current = { confirm, refreshVault, showToast };
  });

  useEffect(() => {
    let live = true;
    (async () => {
      let info: VaultVersionInfo;
      try {
        info = await invoke<VaultVersionInfo>('detect_vault_version', { vaultPath: vaultPath ?? null });
      } catch (e) {
        console.error('Vault version check failed:', e);
        return;
      }
      if (!live || info.version !== 1) return;
      if (!(await deps.current.confirm(MIGRATION_OFFER)) || !live) return;
      try {
        const result = await invoke<MigrationResult>('migrate_vault', { vaultPath: vaultPath ?? null });
        deps.current.showToast(result.message, 'success');
      } catch (e) {
        // A stopped migration leaves the vault as far as it got; the next start offers it again.
        deps.current.showToast(`Vault migration stopped: ${errorText(e)}`, 'error');
      }
      deps.current.refreshVault();
    })();
    return () => {
      live = false;
    };
  }, [vaultPath]);
}
