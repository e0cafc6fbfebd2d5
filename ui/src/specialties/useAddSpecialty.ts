// "Add Domain" on a person: the vault gets the library's list first, then one folder per chosen specialty.
import { useCallback } from 'react';
import { failureText as fail } from '../shared/errorText';
import * as api from './api';
import { forVault, type SpecialtyDefinition } from './specialtyList';
import type { VaultIndexLike } from './targets';
import type { ViewDeps } from './viewDeps';

export function useAddSpecialty(
  deps: ViewDeps & { vaultIndex: VaultIndexLike | null; specialties: SpecialtyDefinition[] },
) {
  const { vaultPath, vaultIndex, specialties, showToast, refresh, openModal } = deps;

  const confirmAddSpecialties = useCallback(
    async (patient: string, chosen: string[]) => {
      if (chosen.length === 0) return;
      try {
        await api.saveSpecialtiesList(forVault(specialties), vaultPath);
        for (const name of chosen) await api.createSpecialtyFolder(patient, name, vaultPath);
      } catch (e) {
        showToast(fail('add the domain', e), 'error');
        return;
      }
      await refresh();
    },
    [specialties, vaultPath, showToast, refresh],
  );

  const openAddSpecialty = useCallback(
    (patient: string) => {
      const existing = Object.keys(vaultIndex?.[patient]?.specialties ?? {});
      openModal({ kind: 'addSpecialty', target: { patient, existing }, onConfirm: confirmAddSpecialties });
    },
    [vaultIndex, openModal, confirmAddSpecialties],
  );

  return { openAddSpecialty };
}
