// The library's domain list as the root holds it, and its part of the library's Save.
import { useEffect, useState } from 'react';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { saveSpecialtiesList } from './api';
import { forVault, loadStoredDomains, normalizeForSave, storeDomains, type Domain } from './domainList';

/**
 * Loaded once at start from local storage, or the built-in list. Read after the
 * first commit: the first touch of local storage can block for tens of
 * milliseconds, and nothing in the first frame shows the list.
 */
export function useLibraryDomains() {
  const state = useState<Domain[]>([]);
  const set = state[1];
  useEffect(() => set(loadStoredDomains()), [set]);
  return state;
}

/**
 * Normalises the edited list, keeps it locally and sends it to the vault. The
 * vault's refusal does not undo the local save; its text becomes the library's
 * save error.
 */
export async function saveLibraryDomains(
  edited: readonly Domain[],
  vaultPath: string | null,
): Promise<{ list: Domain[]; error: string | null }> {
  const list = normalizeForSave(edited);
  storeDomains(list);
  try {
    // The normalised list is sent: the vault refuses any list without exactly one primary domain.
    await saveSpecialtiesList(forVault(list), vaultPath);
    return { list, error: null };
  } catch (e) {
    logger.error('Failed to sync specialties to vault:', e);
    return { list, error: errorText(e) };
  }
}
