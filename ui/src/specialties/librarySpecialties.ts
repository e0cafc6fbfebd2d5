// The library's specialty list as the root holds it, and its part of the library's Save.
import { useEffect, useState } from 'react';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { getSpecialtiesList, saveSpecialtiesList, type VaultPath } from './api';
import {
  forVault,
  loadStoredSpecialties,
  normalizeForSave,
  normalizeLoaded,
  storeSpecialties,
  type SpecialtyDefinition,
} from './specialtyList';

/**
 * The list the library starts from when it holds none, and what "Reset to
 * Defaults" restores: the vault's list as the back end answers it, which is the
 * built-in default list while the vault has no list of its own.
 */
export async function defaultSpecialties(vaultPath: VaultPath): Promise<SpecialtyDefinition[]> {
  return normalizeLoaded(await getSpecialtiesList(vaultPath));
}

/**
 * Loaded once at start from local storage, else from the back end. Read after
 * the first commit: the first touch of local storage can block for tens of
 * milliseconds, and nothing in the first frame shows the list. Until the back
 * end answers the list is empty, and the primary rules give their fallback name.
 */
export function useLibrarySpecialties(vaultPath: VaultPath) {
  const state = useState<SpecialtyDefinition[]>([]);
  const set = state[1];
  useEffect(() => {
    const stored = loadStoredSpecialties();
    if (stored) {
      set(stored);
      return;
    }
    let live = true;
    defaultSpecialties(vaultPath).then(
      // An edit made meanwhile wins over the late answer.
      (list) => live && set((current) => (current.length === 0 ? list : current)),
      // Nothing is stored, so the next start asks again.
      (e: unknown) => logger.warn('Could not read the default specialty list:', e),
    );
    return () => {
      live = false;
    };
    // The list is loaded once; a later vault change does not replace the library's list.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [set]);
  return state;
}

/**
 * Normalises the edited list, keeps it locally and sends it to the vault. The
 * vault's refusal does not undo the local save; its text becomes the library's
 * save error.
 */
export async function saveLibrarySpecialties(
  edited: readonly SpecialtyDefinition[],
  vaultPath: VaultPath,
): Promise<{ list: SpecialtyDefinition[]; error: string | null }> {
  const list = normalizeForSave(edited);
  storeSpecialties(list);
  try {
    // The normalised list is sent: the vault refuses any list without exactly one primary specialty.
    await saveSpecialtiesList(forVault(list), vaultPath);
    return { list, error: null };
  } catch (e) {
    logger.error('Failed to sync specialties to vault:', e);
    return { list, error: errorText(e) };
  }
}
