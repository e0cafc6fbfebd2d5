// The library's specialty list as the root holds it, and its part of the library's Save.
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import defaultTable from '../../../backend/src/commands/default_specialties.json';
import { saveSpecialtiesList, type VaultPath } from './api';
import {
  forVault,
  normalizeForSave,
  storeSpecialties,
  type SpecialtyDefinition,
} from './specialtyList';

/**
 * The list the library starts from when it holds none, and what "Reset to
 * Defaults" restores: the back end's default table, read from the same file.
 */
export function defaultSpecialties(): SpecialtyDefinition[] {
  return defaultTable.map((d) => ({ ...d }));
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
