// The vault index with its search, the open tree nodes, the sidebar's visibility and the open report.
import { useCallback, useEffect, useInsertionEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { listen } from '../bridge';
import { errorText } from '../shared/errorText';
import { logger } from '../shared/logger';
import { FALLBACK_PRIMARY } from '../specialties/specialtyList';
import * as api from './api';
import { filterVaultIndex, searchOpenKeys } from './search';
import type { CurrentReport, VaultIndex } from './types';
import { storedShowVault, storeShowVault } from '../shared/vaultPath';

/** The build's setting until the product configuration holds it. */
export const sidebarOpenByDefault = false;

export const REPORT_UPDATED = 'report-generation-updated';

export interface VaultIndexStoreOptions {
  vaultPath: string | null;
  onError: (message: string) => void;
  /** The library's primary specialty; commands that name none use it. */
  defaultSpecialty?: string;
}

type KeySet = ReadonlySet<string>;
const toggled = (set: KeySet, key: string): Set<string> => {
  const next = new Set(set);
  if (next.has(key)) next.delete(key);
  else next.add(key);
  return next;
};
const withKeys = (set: KeySet, keys: readonly string[]): KeySet => (keys.every((k) => set.has(k)) ? set : new Set([...set, ...keys]));
const withoutKeys = (set: KeySet, keys: ReadonlySet<string>): KeySet => {
  if (keys.size === 0) return set;
  const next = new Set(set);
  for (const k of keys) next.delete(k);
  return next;
};

export function useVaultIndexStore({ vaultPath, onError, defaultSpecialty }: VaultIndexStoreOptions) {
  const specialtyOf = (d?: string) => d ?? defaultSpecialty ?? FALLBACK_PRIMARY;
  const [vaultIndex, setVaultIndex] = useState<VaultIndex>({});
  const [searchQuery, setSearchQuery] = useState('');
  const [expandedPersons, setExpandedPersons] = useState<KeySet>(() => new Set());
  const [expandedSpecialties, setExpandedSpecialties] = useState<KeySet>(() => new Set());
  const [expandedEpisodes, setExpandedEpisodes] = useState<KeySet>(() => new Set());
  const [expandedCases, setExpandedCases] = useState<KeySet>(() => new Set());
  const [showVault, setShowVaultState] = useState(() => storedShowVault(sidebarOpenByDefault));
  const [currentReport, setCurrentReport] = useState<CurrentReport | null>(null);

  const onErrorRef = useRef(onError);
  useInsertionEffect(() => {
    onErrorRef.current = onError;
  });

  const refreshVault = useCallback(async () => {
    try {
      // Of two overlapping refreshes the later answer wins; both are whole indexes.
      setVaultIndex(await api.getVaultIndex(vaultPath));
    } catch (e) {
      logger.error('Failed to fetch vault index:', e);
      onErrorRef.current(`Vault Error: ${errorText(e)}`);
    }
  }, [vaultPath]);

  useEffect(() => {
    void refreshVault();
    return listen(REPORT_UPDATED, () => void refreshVault());
  }, [refreshVault]);

  const filteredVaultIndex = useMemo(() => filterVaultIndex(vaultIndex, searchQuery), [vaultIndex, searchQuery]);

  // Nodes the search opened, so that clearing it closes exactly those again.
  const openedBySearch = useRef({ persons: new Set<string>(), specialties: new Set<string>() });
  const searching = searchQuery.trim() !== '';
  // Before the paint: no frame shows a search's results without the nodes it opens, or a cleared search with them.
  useLayoutEffect(() => {
    const memo = openedBySearch.current;
    if (!searching) {
      const { persons, specialties } = memo;
      setExpandedPersons((s) => withoutKeys(s, persons));
      setExpandedSpecialties((s) => withoutKeys(s, specialties));
      memo.persons = new Set();
      memo.specialties = new Set();
      return;
    }
    const keys = searchOpenKeys(filteredVaultIndex);
    setExpandedPersons((s) => {
      for (const k of keys.persons) if (!s.has(k)) memo.persons.add(k);
      return withKeys(s, keys.persons);
    });
    setExpandedSpecialties((s) => {
      for (const k of keys.specialties) if (!s.has(k)) memo.specialties.add(k);
      return withKeys(s, keys.specialties);
    });
  }, [searching, filteredVaultIndex]);

  const togglePerson = useCallback((key: string) => setExpandedPersons((s) => toggled(s, key)), []);
  const toggleSpecialty = useCallback((key: string) => setExpandedSpecialties((s) => toggled(s, key)), []);
  const toggleEpisode = useCallback((key: string) => setExpandedEpisodes((s) => toggled(s, key)), []);
  const toggleCase = useCallback((key: string) => setExpandedCases((s) => toggled(s, key)), []);
  const collapseAll = useCallback(() => {
    setExpandedPersons(new Set());
    setExpandedSpecialties(new Set());
    setExpandedEpisodes(new Set());
    setExpandedCases(new Set());
  }, []);

  const setShowVault = useCallback((show: boolean) => {
    storeShowVault(show);
    setShowVaultState(show);
  }, []);

  const loadReport = async (patient: string, episode: string, filename: string, domain?: string) => {
    const specialty = specialtyOf(domain);
    const ref = { patient, episode, specialty };
    const body = await api.getReportContent(ref, filename, vaultPath);
    let status: string | undefined;
    try {
      const running = await api.getInProgressReports(vaultPath);
      status = running.find(
        (r) => r.patient === patient && r.specialty === specialty && r.episode === episode && r.filename === filename,
      )?.status;
    } catch {
      /* the status is a hint; the report opens without it */
    }
    setCurrentReport(status === undefined ? { ...ref, filename } : { ...ref, filename, status });
    return body;
  };

  const loadLastNote = async (patient: string, episode: string, domain?: string) => {
    try {
      return await api.getLatestConsultationContext({ patient, episode, specialty: specialtyOf(domain) }, vaultPath);
    } catch (e) {
      logger.error('Failed to load last note:', e);
      return null;
    }
  };

  const deleteReport = async (patient: string, episode: string, filename: string, domain?: string) => {
    try {
      await api.deleteVaultFile({ patient, episode, specialty: specialtyOf(domain) }, filename, vaultPath);
    } catch (e) {
      logger.error('Delete failed:', e);
      onErrorRef.current(`Delete failed: ${errorText(e)}`);
      return false;
    }
    setCurrentReport((r) => (r && r.patient === patient && r.episode === episode && r.filename === filename ? null : r));
    await refreshVault();
    return true;
  };

  const renameReport = async (patient: string, episode: string, oldName: string, newName: string, domain?: string) => {
    try {
      await api.renameVaultFile({ patient, episode, specialty: specialtyOf(domain) }, oldName, newName, vaultPath);
    } catch (e) {
      logger.error('Rename failed:', e);
      onErrorRef.current(`Rename failed: ${errorText(e)}`);
      return false;
    }
    setCurrentReport((r) =>
      r && r.patient === patient && r.episode === episode && r.filename === oldName ? { ...r, filename: newName } : r,
    );
    await refreshVault();
    return true;
  };

  return {
    vaultIndex,
    filteredVaultIndex,
    searchQuery,
    expandedPersons,
    expandedSpecialties,
    expandedEpisodes,
    expandedCases,
    showVault,
    currentReport,
    refreshVault,
    togglePerson,
    toggleSpecialty,
    toggleEpisode,
    toggleCase,
    collapseAll,
    setSearchQuery,
    setShowVault,
    setCurrentReport,
    loadReport,
    loadLastNote,
    deleteReport,
    renameReport,
  };
}

export type VaultIndexStore = ReturnType<typeof useVaultIndexStore>;
